// Builders for the request parts the engine's tests set up again and again.
//
// Thread-safety: pure functions.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httprunner/types.h"

namespace corvane::httprunner::testsupport {

// Each builder starts from a default Auth or Body and sets only the fields its kind uses. The rest
// keep their defaults.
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

// name goes into auth.key. The type parameter lets a test build the same shape under another type
// string.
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

// A JSON-like text from small pieces chosen to meet the reader's edge cases: escapes,
// surrogates, invalid UTF-8, U+2028, duplicate and private names, secrets, markers, numbers
// a double cannot hold, nesting past the hiding depth. Some texts are broken on purpose: a
// byte dropped, inserted or appended.
inline std::string RandomJsonText(std::mt19937& random) {
  static constexpr std::string_view kStrings[] = {"a",
                                                  "tok-123456",
                                                  "x tok-123456 y",
                                                  "tok\\u002d123456",
                                                  "\\u0074ok-123456",
                                                  "[REDACTED]",
                                                  "[내용 생략]",
                                                  "é",
                                                  "\\u00e9",
                                                  "\\ud83d\\ude00",
                                                  "\\n\\\"\\/",
                                                  "\xe2\x80\xa8",
                                                  "\\u2028",
                                                  "\\u0000",
                                                  "abc",
                                                  "12",
                                                  "\xff",
                                                  "a\xc3",
                                                  "\xed\xa0\x80",
                                                  "\\ud800",
                                                  "\\udc00",
                                                  "\\u12",
                                                  "\t",
                                                  ""};
  static constexpr std::string_view kNames[] = {"a",  "b",       "password", "api_key",      "X-Custom",   "Sig", "sig",
                                                "id", "\\u0061", "é",        "access_token", "tok-123456", ""};
  // The empty view at the end is a sentinel, replaced below by 310 nines, which is beyond a
  // double's range.
  static constexpr std::string_view kNumbers[] = {
      "0",     "-1",     "1.0", "12", "1E5", "-0.5e-3",         "99999999999999999999",
      "1e400", "2e-400", "-",   "01", "1.",  std::string_view()};
  // sizeof list / sizeof list[0] counts a C array's elements, which works because list binds by
  // reference to the whole array.
  const auto pick = [&](const auto& list) { return list[random() % (sizeof list / sizeof list[0])]; };
  // The lambda receives itself as self, since a lambda cannot name itself. Past depth 5, only the
  // scalar cases 0 to 3 are drawn, so nesting stops growing.
  const auto value = [&](auto& self, int depth) -> std::string {
    switch (random() % (depth > 5 ? 4 : 7)) {
      case 0:
        return "\"" + std::string(pick(kStrings)) + "\"";
      case 1: {
        const std::string_view number = pick(kNumbers);
        return number.empty() ? std::string(310, '9') : std::string(number);
      }
      case 2:
        // Gives true half the time, and false or null a quarter each.
        return random() % 2 ? "true" : (random() % 2 ? "false" : "null");
      case 3:
        return "\"tok-123456\"";
      case 4:
      case 5: {
        std::string out = "{";
        for (int n = random() % 5, i = 0; i < n; ++i) {
          // The separator is sometimes " ,\n", to put whitespace around commas.
          if (i > 0) out += random() % 8 ? "," : " ,\n";
          out += "\"" + std::string(pick(kNames)) + "\":" + self(self, depth + 1);
        }
        return out + "}";
      }
      default: {
        std::string out = "[";
        for (int n = random() % 5, i = 0; i < n; ++i) out += (i > 0 ? "," : "") + self(self, depth + 1);
        return out + " ]";
      }
    }
  };
  std::string text;
  // One text in twenty opens 70 random levels of [ or {"k": around a secret and never closes them.
  if (random() % 20 == 0) {
    // Nesting past the hiding depth.
    for (int i = 0; i < 70; ++i) text += random() % 2 ? "[" : "{\"k\":";
    text += "\"tok-123456\"";
  } else {
    text = value(value, 0);
  }
  // at lies in [0, size]. Case 0 drops the byte there (not when at is the end), case 1 inserts one
  // of the 18 listed bytes, and case 2 appends text, sometimes after a NUL. Nine cases in twelve
  // leave the text as built.
  const size_t at = random() % (text.size() + 1);
  switch (random() % 12) {
    case 0:
      if (at < text.size()) text.erase(at, 1);
      break;
    case 1:
      text.insert(at, 1, "{}[],:\"\\ 0-e.tfn\x01\xff"[random() % 18]);
      break;
    case 2:
      text += random() % 2 ? " x" : std::string(1, '\0') + "x";
      break;
    default:
      break;
  }
  return text;
}

}  // namespace corvane::httprunner::testsupport
