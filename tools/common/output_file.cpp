/*
 * Checks output paths early and writes files through a temporary name. write_output_file shows the
 * order of use: construct a pending_output, write and close the file at temporary(), then commit.
 * If an exception comes before the commit, the destructor removes the partial file.
 */
#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tool_error.h"

namespace fs = std::filesystem;

namespace {

// A bare file name such as "clip.mkv" has no parent, so its folder is the current one.
fs::path folder_of(const std::string &path)
{
    fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

} // namespace

void prepare_output_file(const std::string &path, const std::string &what)
{
    if (path.empty())
        throw tool_error(what + " names no file");
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw tool_error("cannot write " + what + " " + quote_for_message(path) + ": it is a folder");
    const fs::path folder = folder_of(path);
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        throw tool_error("cannot write " + what + " " + quote_for_message(path) + ": cannot make its folder" +
                         (ec ? ": " + ec.message() : std::string()));
    // Making an entry in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw tool_error("cannot write " + what + " " + quote_for_message(path) + ": " +
                         std::strerror(errno));
}

void make_output_folder(const std::string &dir, const std::string &what)
{
    if (dir.empty())
        throw tool_error(what + " names no folder");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir))
        throw tool_error("cannot make " + what + " " + quote_for_message(dir) +
                         (ec ? ": " + ec.message() : ": it is not a folder"));
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw tool_error("cannot write into " + what + " " + quote_for_message(dir) + ": " +
                         std::strerror(errno));
}

std::string temporary_name(const std::string &path)
{
    // The extension stays last: ffmpeg chooses the container by it.
    const fs::path p(path);
    // Staying in the target's folder keeps the rename within one file system, where it replaces
    // the target in one step.
    return (p.parent_path() /
            ("." + p.stem().string() + ".part-" + std::to_string(getpid()) + p.extension().string()))
        .string();
}

void commit_output(const std::string &temporary, const std::string &path)
{
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, since std::remove may change errno.
        const int error = errno;
        std::remove(temporary.c_str());
        throw tool_error("cannot write " + quote_for_message(path) + ": " + std::strerror(error));
    }
}

void write_output_file(const std::string &path, const std::string &text)
{
    pending_output out(path);
    {
        std::ofstream file(out.temporary(), std::ios::binary);
        file << text;
        // Closing flushes the buffer, so a full disk shows in the stream's state before the test
        // below.
        file.close();
        if (!file)
            throw tool_error("cannot write " + quote_for_message(path));
    }
    out.commit();
}

// temporary_ is built from path_, so path_ must stay declared before it.
pending_output::pending_output(std::string path) : path_(std::move(path)), temporary_(temporary_name(path_))
{
}

pending_output::~pending_output()
{
    if (!committed_)
        std::remove(temporary_.c_str());
}

void pending_output::commit()
{
    // Set before the rename because commit_output removes the temporary file itself when it fails.
    committed_ = true;
    commit_output(temporary_, path_);
}
