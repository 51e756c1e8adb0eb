// One managed server's generated files and their zip archive.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "utils/result.h"

namespace pm::push {

struct ConfPackage {
  std::int64_t PartnerID = 0;
  std::string HostID;  // the server's plain (non-SSL) host id
  // File name to content; members are written in name order.
  std::map<std::string, std::string> files;

  // A second file of the same name replaces the first.
  void addFile(std::string name, std::string content) {
    files[std::move(name)] = std::move(content);
  }

  // The package as one zip archive: one member per file at the root of the
  // archive, Deflate-compressed, no directory entry, no archive comment and
  // no modification time (the DOS fields hold the DOS epoch, 1980-01-01
  // 00:00, and no extra field holds a time), so one package always gives
  // the same bytes.
  utils::Result<std::string> Write() const;
};

}  // namespace pm::push
