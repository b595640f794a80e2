// How every tool writes its outputs (tools/common/output_file.h): checked
// before any work, written under a temporary name, renamed when complete.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "output_file.h"
#include "table_dump.h"
#include "tool_error.h"
#include "support/tool_error_of.h"

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps concurrent runs apart, and removal at scope end gives the next
// test an empty folder.
struct scratch {
    std::string dir = (fs::temp_directory_path() / ("output_file_test-" + std::to_string(getpid()))).string();
    scratch() { fs::create_directories(dir); }
    ~scratch() { fs::remove_all(dir); }
    // Counts dot files too, so a leftover temporary, whose name starts with a dot, is seen.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

TEST(OutputFile, PlacesAreCheckedAndFoldersMadeBeforeAnyWork)
{
    scratch s;
    // A plain file in the place of a folder makes folder creation fail even for root, unlike a
    // permission bit.
    std::ofstream(s.dir + "/plain") << "x";
    EXPECT_EQ(error_of([&] { prepare_output_file(s.dir + "/new/deeper/out.json", "--out"); }), "(no error)");
    EXPECT_TRUE(fs::is_directory(s.dir + "/new/deeper"));
    EXPECT_FALSE(fs::exists(s.dir + "/new/deeper/out.json")) << "checking writes nothing";
    // rfind from position 0 compares the beginning alone, leaving the rest of the message open.
    EXPECT_EQ(error_of([&] { prepare_output_file(s.dir + "/plain/out.json", "--out"); })
                  .rfind("cannot write --out \"" + s.dir + "/plain/out.json\": cannot make its folder", 0),
              0u);
    EXPECT_EQ(error_of([&] { prepare_output_file(s.dir, "--out"); }),
              "cannot write --out \"" + s.dir + "\": it is a folder");
    EXPECT_EQ(error_of([&] { make_output_folder(s.dir + "/plain", "--report"); })
                  .rfind("cannot make --report \"" + s.dir + "/plain\"", 0),
              0u);
}

TEST(OutputFile, NothingUnderTheFinalNameUntilComplete)
{
    scratch s;
    const std::string path = s.dir + "/clip.mkv";
    // The temporary sits in the same folder as the target, so the final rename stays within one
    // file system.
    EXPECT_EQ(temporary_name(path), s.dir + "/.clip.part-" + std::to_string(getpid()) + ".mkv");
    {
        pending_output out(path);
        // The unnamed stream closes at the end of this statement, so the data is written before
        // the check below.
        std::ofstream(out.temporary()) << "half";
        EXPECT_FALSE(fs::exists(path));
    } // an error on the way: no commit
    EXPECT_EQ(s.entries(), 0u) << "the temporary file goes too";

    write_output_file(path, "whole");
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "whole");
    // One entry means that the temporary became the final file and left no second copy.
    EXPECT_EQ(s.entries(), 1u);
}

TEST(OutputFile, AnUnfinishedWarpDumpLeavesNoFile)
{
    scratch s;
    const std::string path = s.dir + "/warps.bin";
    {
        // The inner block ends the dump's life before the folder is counted, and finish() is not
        // called, so the entry written must vanish with it.
        table_dump dump(path);
        warp_descriptor w{};
        int16_t table[4] = {};
        dump.write(1, 1, w, table, table, 4);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(s.entries(), 0u);
    {
        table_dump dump(path);
        // Finishing alone decides whether the file appears: a dump without a single entry is still
        // complete.
        dump.finish();
    }
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(s.entries(), 1u);
}

} // namespace
