// The operating system's credential store through the Secret Service (libsecret). Each
// secret is one item in the default collection whose attributes are the service and the
// account. Secrets travel as byte values, so Get returns exactly the bytes Set stored.
#include <libsecret/secret.h>

#include "vault/backend.h"

namespace corvane::vault {

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.corvane.Secret",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes ownership of the GError.
Error FromGError(GError* error) {
  Error e(error != nullptr && error->message != nullptr ? error->message : "비밀값 저장소 오류");
  if (error != nullptr) g_error_free(error);
  return e;
}

class OSBackend : public Backend {
 public:
  corvane::Result<std::string> Get(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    SecretValue* secret = secret_password_lookup_binary_sync(Schema(), nullptr, &error, "service", service.c_str(),
                                                             "account", account.c_str(), nullptr);
    if (error != nullptr) {
      if (secret != nullptr) secret_value_unref(secret);
      return FromGError(error);
    }
    // The Secret Service answers a lookup without a match with no value and no error.
    if (secret == nullptr) return NotFoundError();
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    std::string value(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(secret);
    return value;
  }

  Status Set(const std::string& service, const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    const std::string label = service + " / " + account;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    gboolean ok =
        secret_password_store_binary_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                          "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    if (!ok || error != nullptr) return FromGError(error);
    return Ok();
  }

  Status Delete(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(Schema(), nullptr, &error, "service", service.c_str(), "account",
                                                  account.c_str(), nullptr);
    if (error != nullptr) return FromGError(error);
    if (!removed) return NotFoundError();
    return Ok();
  }
};

}  // namespace

std::shared_ptr<Backend> NewOSBackend() { return std::make_shared<OSBackend>(); }

}  // namespace corvane::vault
