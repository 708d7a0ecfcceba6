#include <MailComposer.h>

#include <AddressParser.h>
#include <Base64Encoder.h>
#include <GMimeSetup.h>
#include <MailHost.h>
#include <OutputFile.h>
#include <TypeSniffer.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GMimeCalls.h>

namespace {

// Whole lines of base64 per read: about 1 MiB.
const size_t kChunkLines = 18396;
const size_t kChunkSize = kChunkLines * Base64Encoder::kLineInput;

std::string TakeString(char* text)
{
	std::string result = text != NULL ? text : "";
	g_free(text);
	return result;
}

// A name with control characters, which GMime would write into the header as they are, or
// with what readers would take for an encoded word.
bool NeedsEncoding(const std::string& text)
{
	if (text.find("=?") != std::string::npos)
		return true;
	for (unsigned char c : text) {
		if (c < ' ' || c == 0x7f)
			return true;
	}
	return false;
}

// Printable ASCII that no reader takes for an encoded word: fit for a quoted string as it is.
bool IsPlainAscii(const std::string& text)
{
	return !NeedsEncoding(text) && std::all_of(text.begin(), text.end(),
		[](char c) { return (unsigned char)c < 0x7f; });
}

// The inside of a quoted string: backslashes and quotes escaped.
std::string QuotedText(const std::string& text)
{
	std::string quoted;
	for (char c : text) {
		if (c == '\\' || c == '"')
			quoted.push_back('\\');
		quoted.push_back(c);
	}
	return quoted;
}

// RFC 2047 encoded words of at most 42 bytes each, never splitting a UTF-8 sequence: 68
// characters with "=?UTF-8?B?" and "?=", so that even "Subject: " and the first word stay
// within a line of 78.
std::string EncodedWords(const std::string& text, const char* separator = " ")
{
	std::string words;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = std::min(text.size(), start + 42);
		// Where it can, a word ends at a multiple of three bytes: some readers join the
		// payloads of adjacent words before decoding, which padding in the middle breaks.
		size_t boundary = 0;
		for (size_t at = end; at > start && end < text.size(); at--) {
			if (((unsigned char)text[at] & 0xc0) == 0x80)
				continue;
			if (boundary == 0)
				boundary = at;
			if ((at - start) % 3 == 0) {
				boundary = at;
				break;
			}
		}
		if (boundary != 0)
			end = boundary;
		gchar* encoded = g_base64_encode((const guchar*)text.data() + start, end - start);
		words += (words.empty() ? "" : separator) + std::string("=?UTF-8?B?") + encoded + "?=";
		g_free(encoded);
		start = end;
	}
	return words;
}

// Text GMime would not write intact or within the length of encoded words: blanks at the
// ends, an encoded-word look-alike, or anything beyond ASCII.
bool NeedsOwnWords(const std::string& text)
{
	bool ascii = std::all_of(text.begin(), text.end(),
		[](char c) { return (unsigned char)c < 0x80; });
	return !ascii || text.find("=?") != std::string::npos || (!text.empty()
		&& (isblank((unsigned char)text.front()) || isblank((unsigned char)text.back())));
}

// RFC 2231 "name*0*=UTF-8''...; name*1*=..." with every byte outside the token characters
// percent-encoded, as folded header lines.
std::string ContinuedParameter(const char* name, const std::string& value)
{
	static const char* kHex = "0123456789ABCDEF";
	std::vector<std::string> pieces(1);
	for (unsigned char c : value) {
		std::string one;
		if (isalnum(c) || strchr("!#$&+-.^_`|~", c) != NULL) {
			one = std::string(1, (char)c);
		} else {
			one = "%";
			one += kHex[c >> 4];
			one += kHex[c & 15];
		}
		if (pieces.back().size() + one.size() > 60)
			pieces.emplace_back();
		pieces.back() += one;
	}
	std::string text;
	for (size_t i = 0; i < pieces.size(); i++) {
		text += ";\n\t" + std::string(name) + "*" + std::to_string(i) + "*="
			+ (i == 0 ? "UTF-8''" : "") + pieces[i];
	}
	return text;
}

// A header line with a charset (when given) and the name parameter, folded by GMime.
// The name also goes on the Content-Type as an RFC 2047 "name" parameter for the mail
// programs that ignore RFC 2231.
std::string ParameterText(const std::string& start, const std::string& charset,
	const char* name, const std::string& value, GMimeParamEncodingMethod method)
{
	GMimeParamList* list = g_mime_param_list_new();
	if (!charset.empty())
		g_mime_param_list_set_parameter(list, "charset", charset.c_str());
	g_mime_param_list_set_parameter(list, name, value.c_str());
	GMimeParam* param = g_mime_param_list_get_parameter(list, name);
	g_mime_param_set_encoding_method(param, method);
	g_mime_param_set_charset(param, "UTF-8");
	GString* text = g_string_new(start.c_str());
	g_mime_param_list_encode(list, GMimeSetup::FormatOptions(), TRUE, text);
	g_object_unref(list);
	std::string result(text->str, text->len);
	g_string_free(text, TRUE);
	return result;
}

std::string ReadFault(const std::string& leaf, int error)
{
	return "The file \"" + leaf + "\" could not be read: " + strerror(error) + ".";
}

std::string ChangeFault(const std::string& leaf)
{
	return "The file \"" + leaf + "\" changed while it was being read.";
}

bool SameContentStamp(const struct stat& before, const struct stat& after)
{
	return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec
		&& before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

} // namespace

MailComposer::MailComposer()
{
	GMimeSetup::Init();
	fMessage = g_mime_message_new(TRUE);
	GDateTime* now = g_date_time_new_now_local();
	g_mime_message_set_date(fMessage, now);
	g_date_time_unref(now);
	SetMessageIdDomain(MailHost::FullName());
}

void MailComposer::SetMessageIdDomain(const std::string& domain)
{
	if (domain.empty()) {
		fMessageId.clear();
		g_mime_object_remove_header(GMIME_OBJECT(fMessage), "Message-Id");
		return;
	}
	fMessageId = TakeString(g_mime_utils_generate_message_id(domain.c_str()));
	g_mime_message_set_message_id(fMessage, fMessageId.c_str());
}

MailComposer::~MailComposer()
{
	g_object_unref(fMessage);
}

void MailComposer::SetSender(const std::string& name, const std::string& address)
{
	InternetAddressList* from = g_mime_message_get_from(fMessage);
	internet_address_list_clear(from);
	// No address of its own: the local mail system writes the From it gives the mail.
	if (address.empty()) {
		g_mime_object_remove_header(GMIME_OBJECT(fMessage), "From");
		return;
	}
	InternetAddress* mailbox = internet_address_mailbox_new(name.c_str(), address.c_str());
	internet_address_set_charset(mailbox, "UTF-8");
	internet_address_list_add(from, mailbox);
	g_object_unref(mailbox);
	// GMime makes one encoded word of any length of a name and writes one that looks like an
	// encoded word as it is: such names go as encoded words of their own, one a line.
	if (NeedsOwnWords(name)) {
		GMimeHeader* header = g_mime_header_list_get_header(
			g_mime_object_get_header_list(GMIME_OBJECT(fMessage)), "From");
		std::string raw = " " + EncodedWords(name, "\n ") + "\n <" + address + ">\n";
		g_mime_header_set_raw_value(header, raw.c_str());
	}
}

status_t MailComposer::AddField(const std::string& name, const std::string& text,
	std::string* error)
{
	const char* field = name.c_str();
	GMimeAddressType type;
	bool isAddressList = true;
	if (strcasecmp(field, "To") == 0)
		type = GMIME_ADDRESS_TYPE_TO;
	else if (strcasecmp(field, "Cc") == 0)
		type = GMIME_ADDRESS_TYPE_CC;
	else if (strcasecmp(field, "Bcc") == 0)
		type = GMIME_ADDRESS_TYPE_BCC;
	else if (strcasecmp(field, "Reply-To") == 0)
		type = GMIME_ADDRESS_TYPE_REPLY_TO;
	else
		isAddressList = false;

	if (isAddressList) {
		std::vector<std::string> envelope;
		InternetAddressList* list = type == GMIME_ADDRESS_TYPE_BCC
			? NULL : g_mime_message_get_addresses(fMessage, type);
		status_t status = AddressParser::Parse(text, list, &envelope, error);
		if (status != B_OK)
			return status;
		if (type != GMIME_ADDRESS_TYPE_REPLY_TO)
			fRecipients.insert(fRecipients.end(), envelope.begin(), envelope.end());
		return B_OK;
	}
	if (strcasecmp(field, "Subject") == 0) {
		fSubject = text;
		g_mime_message_set_subject(fMessage, text.c_str(), "UTF-8");
		// Blanks at either end are dropped on the way, GMime writes text that holds what
		// looks like an encoded word as it is, which readers would decode, and it makes
		// one encoded word of any length of other text: such text goes as encoded words of
		// at most 75 characters, one a line.
		if (NeedsOwnWords(text)) {
			GMimeHeader* header = g_mime_header_list_get_header(
				g_mime_object_get_header_list(GMIME_OBJECT(fMessage)), "Subject");
			std::string raw = " " + EncodedWords(text, "\n ") + "\n";
			g_mime_header_set_raw_value(header, raw.c_str());
		}
		return B_OK;
	}
	if (strcasecmp(field, "From") == 0) {
		std::vector<std::string> envelope;
		InternetAddressList* from = internet_address_list_new();
		status_t status = AddressParser::Parse(text, from, &envelope, error);
		if (status == B_OK) {
			internet_address_list_clear(g_mime_message_get_from(fMessage));
			internet_address_list_append(g_mime_message_get_from(fMessage), from);
		}
		g_object_unref(from);
		return status;
	}
	g_mime_object_append_header(GMIME_OBJECT(fMessage), field, text.c_str(), "UTF-8");
	return B_OK;
}

void MailComposer::SetContent(const std::string& text)
{
	fContent = text;
	fHasContent = true;
}

void MailComposer::AddEnclosure(const std::string& path, const std::string& leaf)
{
	Enclosure enclosure;
	enclosure.path = path;
	enclosure.leaf = leaf;
	fEnclosures.push_back(enclosure);
}

void MailComposer::SetTypes(std::unique_ptr<TypeSniffer> types)
{
	fTypes = std::move(types);
}

void MailComposer::SetProgressHook(mail_progress_hook hook, void* cookie)
{
	fProgressHook = hook;
	fProgressCookie = cookie;
}

void MailComposer::Report(off_t read, bool last)
{
	fRead += read;
	if (fProgressHook == NULL || (!last && fRead - fReported < (off_t)kChunkSize))
		return;
	fReported = fRead;
	fProgressHook(fRead, std::max(fTotal, fRead), fProgressCookie);
}

std::string MailComposer::PartHeaders(const std::string& type, const std::string& leaf)
{
	// type is "type/subtype" with at most a charset (see TypeSniffer).
	std::string mime = type.substr(0, type.find(';'));
	size_t found = type.find("charset=");
	std::string charset = found == std::string::npos ? "" : type.substr(found + 8);
	// A part of a composite type may not be base64 (RFC 2046), and a reader would take the
	// encoded text for the message itself: such files go as plain bytes.
	if (strncasecmp(mime.c_str(), "message/", 8) == 0 || strncasecmp(mime.c_str(), "multipart/", 10) == 0) {
		mime = "application/octet-stream";
		charset.clear();
	}

	std::string contentType = "Content-Type: " + mime;
	std::string disposition = "Content-Disposition: attachment";
	// Written here, one encoded word a line, for the names GMime would not carry intact: it
	// leaves control characters and encoded-word look-alikes as they are, drops blanks at the
	// start, escapes a backslash inside its quoted encoded word, and puts the name on one
	// line, which a name past 255 bytes (one made valid UTF-8 grows up to threefold) could make
	// longer than the 998 bytes a header line may have. A name of printable ASCII goes as a
	// quoted string, which GMime would make encoded words of once it is long.
	bool ownWords = NeedsEncoding(leaf) || leaf.size() > 255 || leaf.find_first_of("\\\"") != std::string::npos
		|| (!leaf.empty() && (leaf.front() == ' ' || leaf.back() == ' '));
	bool plain = IsPlainAscii(leaf) && leaf.size() <= 255;
	if (plain || ownWords) {
		if (!charset.empty())
			contentType += "; charset=" + charset;
		contentType += ";\n\tname=\"" + (plain ? QuotedText(leaf) : EncodedWords(leaf, "\n ")) + "\"\n";
	} else {
		contentType = ParameterText(contentType, charset, "name", leaf,
			GMIME_PARAM_ENCODING_METHOD_RFC2047);
	}
	if (ownWords)
		disposition += ContinuedParameter("filename", leaf) + "\n";
	else
		disposition = ParameterText(disposition, "", "filename", leaf, GMIME_PARAM_ENCODING_METHOD_RFC2231);
	return contentType + disposition + "Content-Transfer-Encoding: base64\n";
}

namespace {

// The length of text on the wire: each LF without a CR before it goes as CRLF.
off_t WireLength(const std::string& text)
{
	off_t length = (off_t)text.size();
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
			length++;
	}
	return length;
}

// The length on the wire of a file of size bytes as base64 lines (a lone LF when empty).
off_t Base64WireLength(off_t size)
{
	if (size == 0)
		return 2;
	off_t full = size / (off_t)Base64Encoder::kLineInput;
	off_t rest = size % (off_t)Base64Encoder::kLineInput;
	off_t length = full * (off_t)(Base64Encoder::kLineOutput + 1);
	if (rest > 0)
		length += (rest + 2) / 3 * 4 + 2;
	return length;
}

} // namespace

void MailComposer::Plan()
{
	if (fPlanned)
		return;
	fPlanned = true;
	GMimeFormatOptions* format = GMimeSetup::FormatOptions();
	g_mime_object_set_header(GMIME_OBJECT(fMessage), "MIME-Version", "1.0", NULL);

	GMimeTextPart* text = NULL;
	if (fHasContent || fEnclosures.empty()) {
		text = g_mime_text_part_new_with_subtype("plain");
		g_mime_text_part_set_charset(text, "UTF-8");
		GMimeStream* stream = g_mime_stream_mem_new_with_buffer(fContent.data(),
			fContent.size());
		GMimeDataWrapper* wrapper
			= g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
		g_mime_part_set_content(GMIME_PART(text), wrapper);
		g_object_unref(wrapper);
		g_object_unref(stream);
		g_mime_object_encode(GMIME_OBJECT(text), GMIME_ENCODING_CONSTRAINT_7BIT);
	}
	if (fEnclosures.empty()) {
		g_mime_message_set_mime_part(fMessage, GMIME_OBJECT(text));
		g_object_unref(text);
		fHead = TakeString(g_mime_object_to_string(GMIME_OBJECT(fMessage), format));
		fWireSize = WireLength(fHead);
		return;
	}

	GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
	g_mime_message_set_mime_part(fMessage, GMIME_OBJECT(mixed));
	std::string boundary = g_mime_multipart_get_boundary(mixed);
	g_object_unref(mixed);

	fHead = TakeString(g_mime_object_get_headers(GMIME_OBJECT(fMessage), format));
	fHead += "\n";
	if (text != NULL) {
		fHead += "--" + boundary + "\n";
		fHead += TakeString(g_mime_object_to_string(GMIME_OBJECT(text), format));
		fHead += "\n";
		g_object_unref(text);
	}
	fWireSize = WireLength(fHead);

	if (fTypes == nullptr || fTypes->Count() != fEnclosures.size()) {
		std::vector<std::string> paths;
		for (const Enclosure& enclosure : fEnclosures)
			paths.push_back(enclosure.path);
		fTypes = std::make_unique<TypeSniffer>(paths);
	}
	for (size_t i = 0; i < fEnclosures.size(); i++) {
		Enclosure& enclosure = fEnclosures[i];
		enclosure.head = "--" + boundary + "\n" + PartHeaders(fTypes->TypeAt(i), enclosure.leaf)
			+ "\n";
		enclosure.kept = fTypes->TakeContent(i, &enclosure.content, &enclosure.status);
		struct stat st;
		if (enclosure.kept)
			enclosure.size = enclosure.status.st_size;
		else
			enclosure.size = stat(enclosure.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
		fTotal += enclosure.size;
		fWireSize += WireLength(enclosure.head) + Base64WireLength(enclosure.size);
	}
	fTypes.reset();
	fEnd = "--" + boundary + "--\n";
	fWireSize += WireLength(fEnd);
}

off_t MailComposer::WireSize()
{
	Plan();
	return fWireSize;
}

status_t MailComposer::WriteTo(OutputFile& output, std::string* error, bool* outputFault)
{
	Plan();
	if (!output.Write(fHead.data(), fHead.size())) {
		*outputFault = true;
		*error = strerror(output.Error());
		return b_from_errno(output.Error());
	}
	if (fEnclosures.empty())
		return B_OK;

	fInput.resize(kChunkSize);
	for (size_t i = 0; i < fEnclosures.size(); i++) {
		status_t status = WriteEnclosure(output, i, error, outputFault);
		if (status != B_OK)
			return status;
	}
	Report(0, true);
	if (!output.Write(fEnd.data(), fEnd.size())) {
		*outputFault = true;
		*error = strerror(output.Error());
		return b_from_errno(output.Error());
	}
	fInput.clear();
	fInput.shrink_to_fit();
	return B_OK;
}

bool MailComposer::WriteKept(OutputFile& output, Enclosure& enclosure, bool* outputFault)
{
	std::string content = std::move(enclosure.content);
	enclosure.kept = false;
	struct stat now;
	if (stat(enclosure.path.c_str(), &now) != 0 || now.st_dev != enclosure.status.st_dev
		|| now.st_ino != enclosure.status.st_ino || !SameContentStamp(now, enclosure.status)
		|| now.st_ctim.tv_sec != enclosure.status.st_ctim.tv_sec
		|| now.st_ctim.tv_nsec != enclosure.status.st_ctim.tv_nsec || now.st_size != enclosure.size)
		return false;
	if (!output.Write(enclosure.head.data(), enclosure.head.size())) {
		*outputFault = true;
		return true;
	}
	Report(content.size(), false);
	if (content.empty()) {
		*outputFault = !output.Write("\n");
		return true;
	}
	char* room = output.Reserve(Base64Encoder::EncodedSize(content.size()));
	if (room == NULL) {
		*outputFault = true;
		return true;
	}
	output.Commit(Base64Encoder::EncodeLines((const uint8*)content.data(), content.size(), room));
	return true;
}

status_t MailComposer::WriteEnclosure(OutputFile& output, size_t index, std::string* error,
	bool* outputFault)
{
	Enclosure& enclosure = fEnclosures[index];
	if (enclosure.kept && WriteKept(output, enclosure, outputFault)) {
		if (*outputFault) {
			*error = strerror(output.Error());
			return b_from_errno(output.Error());
		}
		return B_OK;
	}
	int fd = open(enclosure.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0) {
		int fault = errno;
		*error = ReadFault(enclosure.leaf, fault);
		return b_from_errno(fault);
	}
	struct stat st;
	if (fstat(fd, &st) != 0) {
		int fault = errno;
		close(fd);
		*error = ReadFault(enclosure.leaf, fault);
		return b_from_errno(fault);
	}
	if (!S_ISREG(st.st_mode)) {
		close(fd);
		if (S_ISDIR(st.st_mode)) {
			*error = "\"" + enclosure.leaf + "\" is a folder; only files can be enclosed.";
			return B_IS_A_DIRECTORY;
		}
		*error = "\"" + enclosure.leaf + "\" is not a plain file; only files can be enclosed.";
		return B_BAD_TYPE;
	}
	posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

	// Its size is in the mail's size told before it was written.
	if (st.st_size != enclosure.size) {
		close(fd);
		*error = ChangeFault(enclosure.leaf);
		return B_ERROR;
	}
	status_t status = B_OK;
	if (!output.Write(enclosure.head.data(), enclosure.head.size())) {
		*outputFault = true;
		status = B_IO_ERROR;
	}

	off_t total = 0;
	size_t held = 0; // bytes read but not yet encoded: less than one line
	bool ended = false;
	while (status == B_OK && !ended) {
		ssize_t got = read(fd, fInput.data() + held, kChunkSize - held);
		if (got < 0) {
			if (errno == EINTR)
				continue;
			int fault = errno;
			*error = ReadFault(enclosure.leaf, fault);
			status = b_from_errno(fault);
			break;
		}
		if (got == 0)
			ended = true;
		total += got;
		// Grown since it was opened: stop before reading what is still being written.
		if (total > st.st_size) {
			*error = ChangeFault(enclosure.leaf);
			status = B_ERROR;
			break;
		}
		Report(got, false);
		size_t available = held + got;
		size_t encode = ended ? available
			: available - available % Base64Encoder::kLineInput;
		if (encode == 0) {
			held = available;
			continue;
		}
		char* room = output.Reserve(Base64Encoder::EncodedSize(encode));
		if (room == NULL) {
			*outputFault = true;
			status = B_IO_ERROR;
			break;
		}
		output.Commit(Base64Encoder::EncodeLines(fInput.data(), encode, room));
		held = available - encode;
		if (held > 0)
			memmove(fInput.data(), fInput.data() + encode, held);
	}
	// Cut short, or written to in place, while it was read: what was read is neither old nor new.
	struct stat after;
	if (status == B_OK && (fstat(fd, &after) != 0 || total != st.st_size || !SameContentStamp(st, after))) {
		*error = ChangeFault(enclosure.leaf);
		status = B_ERROR;
	}
	close(fd);
	if (status == B_OK && total == 0 && !output.Write("\n"))
		*outputFault = true;
	if (*outputFault) {
		*error = strerror(output.Error());
		return b_from_errno(output.Error());
	}
	return status;
}
