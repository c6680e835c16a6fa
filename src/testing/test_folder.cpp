/*
 * Makes a unique temporary folder with mkdtemp, hands out paths under it, and removes it with its
 * contents on destruction; the writing helpers create missing parent folders first.
 */
#include "testing/test_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corvane::testing {

namespace stdfs = std::filesystem;

TestFolder::TestFolder() {
  std::string pattern = (stdfs::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's writable
  // buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = stdfs::canonical(pattern).string();
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws; remove_all removes links without following
  // them.
  stdfs::remove_all(path_, ignored);
}

// Plain concatenation with no normalizing: at("a/b") gives path_ + "/a/b".
std::string TestFolder::at(std::string_view relPath) const { return path_ + "/" + std::string(relPath); }

void TestFolder::write(std::string_view relPath, std::string_view content) const {
  const stdfs::path file = at(relPath);
  stdfs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void TestFolder::mkdir(std::string_view relPath) const { stdfs::create_directories(at(relPath)); }

void TestFolder::symlink(std::string_view target, std::string_view relPath) const {
  const stdfs::path link = at(relPath);
  stdfs::create_directories(link.parent_path());
  // The target is stored as given; a relative target resolves against the link's own folder.
  stdfs::create_symlink(std::string(target), link);
}

void TestFolder::sized(std::string_view relPath, uint64_t size) const {
  // The file is created empty first, then resize_file extends it to the size.
  write(relPath, "");
  stdfs::resize_file(at(relPath), size);
}

}  // namespace corvane::testing
