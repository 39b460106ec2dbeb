/* civetweb 1.15 loads OpenSSL at run time under the name "libssl.so" and looks up
 * SSL_get_peer_certificate, which OpenSSL 3 only has as a macro; the lookup comes back empty
 * and civetweb calls a null pointer on every TLS connection. This library carries the soname
 * "libssl.so" and depends on the real libssl, so civetweb's dlopen finds it already loaded and
 * every other name resolves to OpenSSL itself. No OpenSSL header is needed for one forward. */
void *SSL_get1_peer_certificate(const void *ssl);

void *SSL_get_peer_certificate(const void *ssl) { return SSL_get1_peer_certificate(ssl); }

/* Referenced by the server so the linker keeps this library loaded. */
int testHttpSslCompatPresent(void) { return 1; }
