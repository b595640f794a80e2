// How every tool writes its outputs: the path is checked before any work, a
// file is written under a temporary name in its own folder and renamed when
// complete, so that an interrupted or failed run leaves no file under the
// final name, and output folders are made the same way by every tool.
#pragma once

#include <string>

// Before any work: makes the folder of an output file when it is missing
// (as make_output_folder) and throws tool_error naming path when the file
// cannot be made there: the folder is not writable, or path is a folder.
// what names the output ("--out").
void prepare_output_file(const std::string &path, const std::string &what);

// Makes the folder (and its parents) when missing; throws tool_error naming
// it when it cannot, or when it exists and is not a writable folder.
void make_output_folder(const std::string &dir, const std::string &what);

// The temporary name a file is written under: beside path, hidden, unique
// to this process, with path's extension ("out/.clip.part-123.mkv").
std::string temporary_name(const std::string &path);

// Moves the finished temporary file onto path; throws tool_error naming
// path when it cannot (the temporary file is then removed).
void commit_output(const std::string &temporary, const std::string &path);

// Writes text to path through a temporary name.
void write_output_file(const std::string &path, const std::string &text);

// A file being written: the temporary name, renamed by commit(), removed
// when the object goes without a commit (an error on the way).
class pending_output {
  public:
    explicit pending_output(std::string path);
    ~pending_output();
    pending_output(const pending_output &) = delete;
    pending_output &operator=(const pending_output &) = delete;

    const std::string &temporary() const { return temporary_; }
    const std::string &path() const { return path_; }
    void commit();

  private:
    std::string path_;
    std::string temporary_;
    bool committed_ = false;
};
