/* A qemu TCG plugin that counts the guest instructions a program executes,
 * for what a cycle costs on a 64-bit Arm core without the hardware. Every
 * translated instruction gets an inline add to one counter (exact per
 * instruction, not per translation block, so a block left early still counts
 * what ran); the total is printed at exit. The counter is shared by the
 * threads of the guest without atomics, so count single-threaded programs
 * (bench/cycle_count).
 *
 * Debian's qemu-user is built with plugin support but ships no plugins and no
 * qemu-plugin.h: the few entry points used are declared here as the plugin
 * interface of qemu 7 defines them.
 *
 *   gcc -O2 -shared -fPIC -o build/qemu_insn_count.so bench/qemu_insn_count.c
 *   qemu-aarch64 -L /usr/aarch64-linux-gnu -plugin build/qemu_insn_count.so PROGRAM ARGS...
 *
 * With the argument profile=FILE it also writes, at exit, one line per
 * translated block: its guest address, its instructions and how often it ran
 * (for where the count goes, with the program's symbols):
 *
 *   qemu-aarch64 ... -plugin build/qemu_insn_count.so,profile=blocks.txt PROGRAM ARGS...
 *
 * bench/cycle_count.cpp has a loop of known length that checks the count.
 */
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
struct qemu_info_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb *tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr,
                                              uint64_t imm);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *insn, enum qemu_plugin_op op, void *ptr,
                                                uint64_t imm);
void qemu_plugin_outs(const char *string);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t executed;

struct block {
    uint64_t vaddr;
    uint64_t insns;
    uint64_t runs;
};
/* Never reallocated: the inline adds hold the counters' addresses. */
static struct block *blocks;
static size_t block_count;
static const size_t block_capacity = 1 << 20;
static const char *profile_path;

static void on_translation(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < n; ++i)
        qemu_plugin_register_vcpu_insn_exec_inline(qemu_plugin_tb_get_insn(tb, i), QEMU_PLUGIN_INLINE_ADD_U64,
                                                   &executed, 1);
    if (!blocks || block_count == block_capacity)
        return;
    struct block *b = &blocks[block_count++];
    b->vaddr = qemu_plugin_tb_vaddr(tb);
    b->insns = n;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->runs, 1);
}

static void at_guest_exit(qemu_plugin_id_t id, void *userdata)
{
    (void)id;
    (void)userdata;
    char line[64];
    snprintf(line, sizeof line, "insns: %" PRIu64 "\n", executed);
    qemu_plugin_outs(line);
    FILE *out = blocks ? fopen(profile_path, "w") : NULL;
    if (!out)
        return;
    for (size_t i = 0; i < block_count; ++i)
        if (blocks[i].runs)
            fprintf(out, "%" PRIx64 " %" PRIu64 " %" PRIu64 "\n", blocks[i].vaddr, blocks[i].insns, blocks[i].runs);
    fclose(out);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t *info,
                                                               int argc, char **argv)
{
    (void)info;
    for (int i = 0; i < argc; ++i)
        if (strncmp(argv[i], "profile=", 8) == 0)
            profile_path = argv[i] + 8;
    if (profile_path)
        blocks = calloc(block_capacity, sizeof *blocks);
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
    qemu_plugin_register_atexit_cb(id, at_guest_exit, NULL);
    return 0;
}
