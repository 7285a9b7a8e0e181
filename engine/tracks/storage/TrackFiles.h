#pragma once
// File helpers the track storage and its file format share. No state.

#include <boost/filesystem/path.hpp>

#include <string>

namespace trackFiles {

// The message of a file that ends early or can't be read on.
constexpr const char* ReadError = "IStreamWrapper::read: error during input";
// Appended to a file's name while its new content is written.
constexpr const char* TemporarySuffix = ".tmp";

// A path as log lines show it: in double quotes, '"' and '&' escaped by '&'.
std::string quoted(const boost::filesystem::path& path);

// The same path, compared component by component, without "." and "..".
boost::filesystem::path normalForm(const boost::filesystem::path& path);

// The whole file; std::runtime_error when it can't be opened or read.
std::string readWholeFile(const boost::filesystem::path& path);
// The same into `bytes`, whose capacity is kept: a caller reading many files
// in turn allocates (and the system maps in) its buffer only once.
void readWholeFile(const boost::filesystem::path& path, std::string& bytes);

// Writes bytes to path + TemporarySuffix and renames that over path, so that
// path holds either its old or its new content whenever the process stops.
// std::runtime_error or a file-system error when that fails.
void writeFileAtomically(const boost::filesystem::path& path, const std::string& bytes);

} // namespace trackFiles
