// Builders for the request parts the engine's tests set up again and again.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "httprunner/types.h"

namespace corvane::httprunner::testsupport {

inline Auth AuthOfType(std::string type) {
  Auth auth;
  auth.type = std::move(type);
  return auth;
}

inline Auth Bearer(std::string token) {
  Auth auth = AuthOfType("bearer");
  auth.token = std::move(token);
  return auth;
}

inline Auth Basic(std::string username, std::string password) {
  Auth auth = AuthOfType("basic");
  auth.username = std::move(username);
  auth.password = std::move(password);
  return auth;
}

inline Auth APIKey(std::string name, std::string value, std::string in, std::string type = "apiKey") {
  Auth auth = AuthOfType(std::move(type));
  auth.key = std::move(name);
  auth.value = std::move(value);
  auth.in = std::move(in);
  return auth;
}

inline Body BodyOf(std::string mode, std::string text = "") {
  Body body;
  body.mode = std::move(mode);
  body.text = std::move(text);
  return body;
}

inline Body Form(std::vector<Pair> fields) {
  Body body = BodyOf("urlencoded");
  body.fields = std::move(fields);
  return body;
}

inline Body GraphQL(std::string query, std::string variables) {
  Body body = BodyOf("graphql");
  body.query = std::move(query);
  body.variables = std::move(variables);
  return body;
}

}  // namespace corvane::httprunner::testsupport
