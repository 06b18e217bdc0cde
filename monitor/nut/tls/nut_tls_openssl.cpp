// STARTTLS on OpenSSL, built as a module of its own and loaded on demand.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "nut_tls.h"

namespace kestrin::nut {
namespace {

// ERR_get_error pops the oldest error in this thread's queue, and the rest of the queue is cleared
// so that later OpenSSL calls start with an empty queue. An empty queue gives "unknown reason",
// and longer texts are cut to fit the 256-byte buffer.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown reason";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// An encrypted key would make OpenSSL ask for its pass phrase on the terminal of a daemon.
int RefusePassphrase(char*, int, int, void*) { return 0; }

// Owns the SSL object it is given and frees it on destruction. The socket itself is not closed
// here, because SSL_set_fd attaches it without taking ownership.
class OpenSslStream : public NutTlsStream {
 public:
  explicit OpenSslStream(SSL* ssl) : ssl_(ssl) {}
  ~OpenSslStream() override { SSL_free(ssl_); }

  // SSL_accept does the server side of the handshake. WantRead or WantWrite means the caller calls
  // Handshake again once the socket is ready.
  NutTlsResult Handshake() override { return Outcome(SSL_accept(ssl_)); }

  NutTlsResult Read(char* data, std::size_t size, std::size_t* count) override {
    *count = 0;
    const int n = SSL_read(ssl_, data, static_cast<int>(size));
    if (n > 0) {
      *count = static_cast<std::size_t>(n);
      return NutTlsResult::Done;
    }
    // A zero or negative count goes through Outcome. A clean close_notify from the peer becomes
    // Closed, and other failures become Failed.
    return Outcome(n);
  }

  NutTlsResult Write(const char* data, std::size_t size, std::size_t* count) override {
    *count = 0;
    // Partial writes are enabled in Create, so n can be less than size and the caller must send
    // the rest. The moving-buffer mode lets a retry pass the same bytes at a different address.
    const int n = SSL_write(ssl_, data, static_cast<int>(size));
    if (n > 0) {
      *count = static_cast<std::size_t>(n);
      return NutTlsResult::Done;
    }
    return Outcome(n);
  }

  // Bytes already decrypted inside OpenSSL do not make the socket readable, so the caller needs
  // this check before waiting on the file descriptor.
  bool HasBuffered() const override { return SSL_pending(ssl_) > 0; }

 private:
  // SSL_get_error must run straight after the failed call on the same SSL. The queue is then
  // cleared so that a stale entry cannot mislead the next call.
  NutTlsResult Outcome(int ret) {
    if (ret > 0) return NutTlsResult::Done;
    const int e = SSL_get_error(ssl_, ret);
    ERR_clear_error();
    switch (e) {
      case SSL_ERROR_WANT_READ: return NutTlsResult::WantRead;
      case SSL_ERROR_WANT_WRITE: return NutTlsResult::WantWrite;
      case SSL_ERROR_ZERO_RETURN: return NutTlsResult::Closed;
      default: return NutTlsResult::Failed;
    }
  }

  SSL* ssl_;
};

class OpenSslContext : public NutTlsContext {
 public:
  explicit OpenSslContext(SSL_CTX* ctx) : ctx_(ctx) {}
  ~OpenSslContext() override { SSL_CTX_free(ctx_); }

  // Returns null if OpenSSL cannot create the SSL object or attach the descriptor, freeing the
  // partly built SSL in the second case.
  std::unique_ptr<NutTlsStream> NewStream(int fd) override {
    SSL* ssl = SSL_new(ctx_);
    if (!ssl) return nullptr;
    if (SSL_set_fd(ssl, fd) != 1) {
      SSL_free(ssl);
      return nullptr;
    }
    return std::make_unique<OpenSslStream>(ssl);
  }

 private:
  SSL_CTX* ctx_;
};

// Opening the file first lets a missing or unreadable file be reported with its errno text rather
// than with OpenSSL's reason.
bool Readable(const char* path, const char* what, std::string* error) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) {
    *error = std::string(path) + ": cannot read the " + what + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  return true;
}

NutTlsContext* Create(const char* certFile, const char* keyFile, std::string* error) {
  // Because of short-circuiting, the key is not probed when the certificate is unreadable, so
  // error then holds the certificate message.
  if (!Readable(certFile, "certificate", error) || !Readable(keyFile, "key", error)) return nullptr;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) {
    *error = "cannot set up TLS: " + OpenSslReason();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // The callback returns a zero-length pass phrase, so an encrypted key fails to load at the key
  // step below instead of prompting.
  SSL_CTX_set_default_passwd_cb(ctx, RefusePassphrase);
  // Idle sessions give their buffers back: thousands of them must not each pin 34 KiB.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                            SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Clients here do not resume sessions; a cache would only hold memory.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // Zero tickets means no TLS 1.3 session tickets are sent, which matches the session cache being
  // off.
  SSL_CTX_set_num_tickets(ctx, 0);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile) != 1) {
    *error = std::string(certFile) + ": no PEM certificate in this file (" + OpenSslReason() + ")";
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1) {
    // OpenSSL checks the pair as it takes the key: a good key of another certificate fails here.
    const bool mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
    ERR_clear_error();
    *error = std::string(keyFile) + (mismatch ? ": this key does not belong to the certificate in " + std::string(certFile)
                                              : std::string(": no unencrypted PEM private key (RSA or EC) in this file"));
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    ERR_clear_error();
    *error = std::string(keyFile) + ": this key does not belong to the certificate in " + certFile;
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // The caller owns the returned context. Deleting it frees the SSL_CTX through the virtual
  // destructor.
  return new OpenSslContext(ctx);
}

}  // namespace
}  // namespace kestrin::nut

// Exported with default visibility and C linkage so the module can be looked up by this exact
// name. On failure the message is copied, cut to errorSize minus one bytes; with errorSize 0 the
// buffer is left untouched.
extern "C" __attribute__((visibility("default"))) kestrin::nut::NutTlsContext* kestrin_nut_tls_create(
    const char* certFile, const char* keyFile, char* error, std::size_t errorSize) {
  std::string message;
  kestrin::nut::NutTlsContext* ctx = kestrin::nut::Create(certFile, keyFile, &message);
  if (!ctx && errorSize > 0) std::snprintf(error, errorSize, "%s", message.c_str());
  return ctx;
}
