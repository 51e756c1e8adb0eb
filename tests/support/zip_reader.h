// Reads a zip archive back with libzip, for tests of the archives the push
// writes (the test links libzip itself).
#pragma once

#include <zip.h>

#include <cstdint>
#include <map>
#include <string>

namespace pm::testing {

struct ZipMember {
  std::string content;
  std::uint16_t method = 0;  // ZIP_CM_DEFLATE, ...
};

struct ZipContent {
  std::string error;  // empty when the archive could be read
  std::string comment;
  std::map<std::string, ZipMember> members;  // by name
};

inline ZipContent ReadZip(const std::string& bytes) {
  ZipContent out;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  if (!z) {
    out.error = zip_error_strerror(&err);
    if (src) zip_source_free(src);
    return out;
  }
  int len = 0;
  if (const char* c = zip_get_archive_comment(z, &len, 0))
    out.comment.assign(c, static_cast<std::size_t>(len));
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(z, index, 0, &st);
    ZipMember m;
    m.method = st.comp_method;
    m.content.resize(st.size);
    if (zip_file_t* f = zip_fopen_index(z, index, 0)) {
      zip_fread(f, m.content.data(), st.size);
      zip_fclose(f);
    }
    out.members[st.name] = std::move(m);
  }
  zip_close(z);
  return out;
}

}  // namespace pm::testing
