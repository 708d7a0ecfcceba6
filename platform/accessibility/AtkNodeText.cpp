/*
 * Serves AtkText from the text, caret and selection stored in a node. The node holds UTF-8 with
 * positions in bytes, while ATK counts characters: CharacterAt converts stored positions, and
 * Slice converts character ranges back to bytes. The strings handed out are new copies that the
 * caller frees. TextAt translates the boundary form of the question and leaves the work to
 * StringAt.
 */
#include "AtkNodeText.h"

#include "AtkNode.h"
#include "AtkCalls.h"

#include <algorithm>

namespace {

const std::string* TextOf(AtkText* text)
{
	AtkNode* node = AtkNode::Of(reinterpret_cast<AtkObject*>(text));
	return node != NULL && node->node.hasText ? &node->node.text : NULL;
}

gint Count(const std::string& text)
{
	return gint(g_utf8_strlen(text.c_str(), gssize(text.size())));
}

gint CharacterAt(const std::string& text, int32 byte)
{
	// Keeps the pointer inside the text if the stored position is not. With a two-byte letter
	// followed by "x", byte 2 becomes character 1.
	byte = std::clamp(byte, int32(0), int32(text.size()));
	return gint(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + byte));
}

// The characters from start to end (-1: the end) as a new string.
gchar* Slice(const std::string& text, gint start, gint end)
{
	gint count = Count(text);
	// The end is settled first because it is the upper limit for start. For 5 characters, start 7
	// and end -1 become 5 and 5, an empty string.
	if (end < 0 || end > count)
		end = count;
	start = std::clamp(start, gint(0), end);
	const gchar* from = g_utf8_offset_to_pointer(text.c_str(), start);
	const gchar* to = g_utf8_offset_to_pointer(text.c_str(), end);
	return g_strndup(from, to - from);
}

gchar* GetText(AtkText* object, gint start, gint end)
{
	const std::string* text = TextOf(object);
	return text != NULL ? Slice(*text, start, end) : g_strdup("");
}

gint CharacterCount(AtkText* object)
{
	const std::string* text = TextOf(object);
	return text != NULL ? Count(*text) : 0;
}

gint CaretOffset(AtkText* object)
{
	AtkNode* node = AtkNode::Of(reinterpret_cast<AtkObject*>(object));
	return node != NULL ? CharacterAt(node->node.text, node->node.caret) : 0;
}

gunichar Character(AtkText* object, gint offset)
{
	const std::string* text = TextOf(object);
	// The offset just past the last character is refused too, as no character stands there.
	if (text == NULL || offset < 0 || offset >= Count(*text))
		return 0;
	return g_utf8_get_char(g_utf8_offset_to_pointer(text->c_str(), offset));
}

gint SelectionCount(AtkText* object)
{
	AtkNode* node = AtkNode::Of(reinterpret_cast<AtkObject*>(object));
	// Equal ends are a mere caret. There is at most one selection, which is why Selection accepts
	// index 0 alone.
	return node != NULL && node->node.selectionStart != node->node.selectionEnd ? 1 : 0;
}

gchar* Selection(AtkText* object, gint index, gint* start, gint* end)
{
	AtkNode* node = AtkNode::Of(reinterpret_cast<AtkObject*>(object));
	*start = *end = 0;
	if (node == NULL || index != 0 || node->node.selectionStart == node->node.selectionEnd)
		return NULL;
	*start = CharacterAt(node->node.text, node->node.selectionStart);
	*end = CharacterAt(node->node.text, node->node.selectionEnd);
	return Slice(node->node.text, *start, *end);
}

// Needs an offset from 0 to one less than the character count; the loops in StringAt test their
// limits first.
bool IsWordCharacter(const std::string& text, gint offset)
{
	return g_unichar_isalnum(g_utf8_get_char(g_utf8_offset_to_pointer(text.c_str(), offset)));
}

// The character, word (with the blanks after it) or whole line at offset: a field has one line.
gchar* StringAt(AtkText* object, gint offset, AtkTextGranularity granularity, gint* start, gint* end)
{
	const std::string* text = TextOf(object);
	*start = *end = 0;
	if (text == NULL)
		return g_strdup("");
	gint count = Count(*text);
	// The end of the text is a valid offset here: asking for a character there gives an empty
	// range.
	offset = std::clamp(offset, gint(0), count);
	switch (granularity) {
		case ATK_TEXT_GRANULARITY_CHAR:
			*start = offset;
			*end = std::min(offset + 1, count);
			break;
		case ATK_TEXT_GRANULARITY_WORD:
		{
			gint from = offset;
			// In "ab  cd" with offset 1, from goes back to 0, to moves to 2 at the end of the word
			// and then to 4 past the blanks, giving "ab  ". Whatever is not a letter or digit
			// counts as a blank, punctuation included.
			while (from > 0 && IsWordCharacter(*text, from - 1))
				from--;
			gint to = offset;
			while (to < count && IsWordCharacter(*text, to))
				to++;
			while (to < count && !IsWordCharacter(*text, to))
				to++;
			*start = from;
			*end = to;
			break;
		}
		default:
			*start = 0;
			*end = count;
			break;
	}
	return Slice(*text, *start, *end);
}

gchar* TextAt(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end)
{
	// Boundaries other than character and word stay at line, for which StringAt returns the whole
	// text.
	AtkTextGranularity granularity = ATK_TEXT_GRANULARITY_LINE;
	if (boundary == ATK_TEXT_BOUNDARY_CHAR)
		granularity = ATK_TEXT_GRANULARITY_CHAR;
	else if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END)
		granularity = ATK_TEXT_GRANULARITY_WORD;
	return StringAt(object, offset, granularity, start, end);
}

} // namespace

void AtkNodeText::Init(gpointer iface, gpointer)
{
	AtkTextIface* text = static_cast<AtkTextIface*>(iface);
	text->get_text = GetText;
	text->get_character_count = CharacterCount;
	text->get_caret_offset = CaretOffset;
	text->get_character_at_offset = Character;
	text->get_n_selections = SelectionCount;
	text->get_selection = Selection;
	text->get_string_at_offset = StringAt;
	text->get_text_at_offset = TextAt;
}
