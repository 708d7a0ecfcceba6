/*
 * Turns a PEM certificate into the texts a user can compare and the values used to recognise it
 * again. Read parses it once with OpenSSL and fills the fields in turn: names, end of validity,
 * fingerprint of the whole certificate, and pin of the public key alone. It succeeds only with
 * both fingerprint and pin at hand.
 */
#include <ServerCertificate.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>

namespace {

// Without the ESC_MSB flag, letters outside ASCII are not written as escapes. The text belongs to
// the BIO, so it is copied before the BIO is freed.
std::string NameText(X509_NAME* name)
{
	BIO* out = BIO_new(BIO_s_mem());
	if (out == NULL)
		return "";
	X509_NAME_print_ex(out, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
	char* data = NULL;
	long size = BIO_get_mem_data(out, &data);
	std::string text(data != NULL ? data : "", size > 0 ? size : 0);
	BIO_free(out);
	return text;
}

// The bytes 0A and FF give "0A:FF"; a colon, two digits and the closing NUL just fill the four
// characters of pair.
std::string Hex(const unsigned char* bytes, unsigned int size)
{
	std::string text;
	char pair[4];
	for (unsigned int i = 0; i < size; i++) {
		snprintf(pair, sizeof(pair), i == 0 ? "%02X" : ":%02X", bytes[i]);
		text += pair;
	}
	return text;
}

} // namespace

bool ServerCertificate::Read(const std::string& pem)
{
	BIO* in = BIO_new_mem_buf(pem.data(), (int)pem.size());
	X509* certificate = in != NULL ? PEM_read_bio_X509(in, NULL, NULL, NULL) : NULL;
	BIO_free(in);
	if (certificate == NULL)
		return false;

	fIssuer = NameText(X509_get_issuer_name(certificate));
	fSubject = NameText(X509_get_subject_name(certificate));
	fNames.clear();
	GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(
		X509_get_ext_d2i(certificate, NID_subject_alt_name, NULL, NULL));
	// A certificate without alternative names yields NULL here, and the loop is passed over.
	for (int i = 0; names != NULL && i < sk_GENERAL_NAME_num(names); i++) {
		GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
		if (name->type == GEN_DNS) {
			const unsigned char* text = ASN1_STRING_get0_data(name->d.dNSName);
			fNames.push_back(std::string((const char*)text, ASN1_STRING_length(name->d.dNSName)));
		} else if (name->type == GEN_IPADD) {
			const unsigned char* bytes = ASN1_STRING_get0_data(name->d.iPAddress);
			int length = ASN1_STRING_length(name->d.iPAddress);
			if (length == 4) {
				char text[16];
				snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
				fNames.push_back(text);
			} else {
				fNames.push_back("an IPv6 address");
			}
		}
	}
	GENERAL_NAMES_free(names);
	// Without any DNS or IP name the subject stands in, so the list is not left empty.
	if (fNames.empty())
		fNames.push_back(fSubject);

	struct tm until = {};
	const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
	if (ASN1_TIME_to_tm(notAfter, &until) == 1) {
		char text[32];
		strftime(text, sizeof(text), "%Y-%m-%d %H:%M UTC", &until);
		fValidUntil = text;
	}
	fExpired = X509_cmp_current_time(notAfter) < 0;

	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	if (X509_digest(certificate, EVP_sha256(), digest, &size) == 1)
		fFingerprint = Hex(digest, size);
	// With a NULL pointer OpenSSL allocates the encoding itself, which is why it is freed with
	// OPENSSL_free below.
	unsigned char* key = NULL;
	int keySize = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &key);
	if (keySize > 0 && EVP_Digest(key, keySize, digest, &size, EVP_sha256(), NULL) == 1) {
		// The 32 bytes of a SHA-256 digest become 44 base64 characters and a NUL, which fits.
		unsigned char encoded[64];
		int length = EVP_EncodeBlock(encoded, digest, (int)size);
		fKeyPin = "sha256//" + std::string((const char*)encoded, length);
	}
	OPENSSL_free(key);
	X509_free(certificate);
	return !fFingerprint.empty() && !fKeyPin.empty();
}
