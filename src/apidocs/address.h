// The address rule of the OpenAPI mapping: a request's URL, with its variable references,
// split into a documented server, a path template and the query written in it. Leading
// references are resolved from public values only; user information is dropped; remaining
// references become path parameters ("{{id}}" and ":id" both read "{id}").
//
// Thread-safety: works on one builder, on its thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apidocs/builder.h"
#include "base/urlcode.h"

namespace corvane::apidocs {

struct Address {
  std::string server;  // "https://api.example.com", or "/" without a host
  std::string path;    // "/users/{id}"
  QueryValues query;   // in order of appearance
};

// The address of a request URL, recording issues on the builder; nullopt when the URL gives
// no documented address (the caller records that and skips the request).
std::optional<Address> AddressOf(Builder& b, std::string_view url);

}  // namespace corvane::apidocs
