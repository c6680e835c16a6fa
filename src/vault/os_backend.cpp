// The operating system's credential store through the Secret Service (libsecret). Each
// secret is one item whose attributes are the service and the account.
#include <libsecret/secret.h>

#include "vault/backend.h"

namespace corvane::vault {

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.corvane.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

Error FromGError(GError* error) {
  Error e(error != nullptr && error->message != nullptr ? error->message : "비밀값 저장소 오류");
  if (error != nullptr) g_error_free(error);
  return e;
}

class OSBackend : public Backend {
 public:
  corvane::Result<std::string> Get(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    if (error != nullptr) return FromGError(error);
    if (secret == nullptr) return NotFoundError();
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  Status Set(const std::string& service, const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    std::string label = service + " / " + account;
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
    if (!ok || error != nullptr) return FromGError(error);
    return Ok();
  }

  Status Delete(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(Schema(), nullptr, &error, "service", service.c_str(),
                                                  "account", account.c_str(), nullptr);
    if (error != nullptr) return FromGError(error);
    if (!removed) return NotFoundError();
    return Ok();
  }
};

}  // namespace

std::shared_ptr<Backend> NewOSBackend() { return std::make_shared<OSBackend>(); }

}  // namespace corvane::vault
