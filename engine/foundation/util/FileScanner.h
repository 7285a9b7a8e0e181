#pragma once
#include <string>
#include <vector>

// Lists the files of one folder whose names match shell patterns.
class FileScanner {
public:
  virtual ~FileScanner() = default;
  // `patterns` separated by ';' or ','; without `append` `files` is emptied
  // first. Paths are the folder joined with the file name.
  virtual void scan(const std::string& directory, const std::string& patterns, std::vector<std::string>& files,
                    bool append) = 0;
};

// One level, no sorting, names matched ignoring case. A folder that cannot
// be read logs the reason and keeps what was found so far.
class BoostFileScanner : public FileScanner {
public:
  void scan(const std::string& directory, const std::string& patterns, std::vector<std::string>& files,
            bool append) override;
};
