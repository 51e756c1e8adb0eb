/*
 * Builds the zip archive of one package in memory and returns its bytes as a string. Write opens a
 * libzip archive over a growable buffer source, queues one member per file, then closes the
 * archive, which is when the compressed bytes reach the buffer. The same buffer is then reopened
 * and read out in chunks. Early returns rely on two smart pointers for cleanup, and libzip
 * failures become an Error through ZipError.
 */
#include "push/archive.h"

#include <fmt/format.h>
#include <zip.h>

#include <memory>

namespace pm::push {
namespace {

utils::Error ZipError(std::string_view what, zip_error_t* err) {
  return utils::Error(fmt::format("Cannot {} the archive: {}", what, zip_error_strerror(err)));
}

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct ArchiveDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// 1980-01-01 00:00, the first DOS date: what reproducible archives write
// for "no time".
constexpr zip_uint16_t kDosEpochDate = (1 << 5) | 1;

}  // namespace

utils::Result<std::string> ConfPackage::Write() const {
  zip_error_t err;
  zip_error_init(&err);
  std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &err));
  if (!buffer) return ZipError("create", &err);
  // The archive keeps a reference; ours reads the bytes back after closing.
  zip_source_keep(buffer.get());
  std::unique_ptr<zip_t, ArchiveDiscard> archive(
      zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &err));
  if (!archive) {
    // A failed open does not take over the reference added for the archive, so it is dropped here;
    // the smart pointer drops the other.
    zip_source_free(buffer.get());
    return ZipError("create", &err);
  }
  for (const auto& [name, content] : files) {
    // The last argument, 0, leaves the bytes owned by the map: they are not copied, and must stay
    // unchanged until zip_close has read them.
    zip_source_t* member = zip_source_buffer(archive.get(), content.data(), content.size(), 0);
    if (!member) return ZipError("write", zip_get_error(archive.get()));
    const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), member, ZIP_FL_ENC_UTF_8);
    // zip_file_add takes ownership of the member source only when it succeeds.
    if (index < 0) {
      zip_source_free(member);
      return ZipError("write", zip_get_error(archive.get()));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive.get(), i, 0, kDosEpochDate, 0) != 0) {
      return ZipError("write", zip_get_error(archive.get()));
    }
  }
  if (zip_close(archive.get()) != 0) return ZipError("write", zip_get_error(archive.get()));
  archive.release();  // closed and freed by zip_close

  if (zip_source_open(buffer.get()) != 0) return ZipError("read", zip_source_error(buffer.get()));
  std::string out;
  char chunk[65536];
  for (;;) {
    const zip_int64_t n = zip_source_read(buffer.get(), chunk, sizeof chunk);
    if (n < 0) {
      zip_source_close(buffer.get());
      return ZipError("read", zip_source_error(buffer.get()));
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer.get());
  return out;
}

}  // namespace pm::push
