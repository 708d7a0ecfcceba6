// Text from a server or a mail, made safe for a terminal and for a notification.

#include <DisplayText.h>

#include <gtest/gtest.h>

namespace {

// U+FFFD in UTF-8, the replacement character.
const std::string kReplaced = "\xef\xbf\xbd";

// A well-formed but unwanted character gives one replacement, whatever its length: the two bytes
// c2 9b become one. In malformed input each bad byte gives its own, so the cut e2 82 becomes two.
TEST(DisplayTextTest, WhatATerminalWouldObeyIsReplaced)
{
	struct Case {
		const char* name;
		std::string text;
		std::string shown;
	} cases[] = {
		{"plain", "550 5.1.1 no such user", "550 5.1.1 no such user"},
		{"UTF-8 kept", "Grüße – ok", "Grüße – ok"},
		{"title escape", "\x1b]0;owned\x07", kReplaced + "]0;owned" + kReplaced},
		{"colour", "\x1b[31mred", kReplaced + "[31mred"},
		{"C1 control as UTF-8", "\xc2\x9b" "2J", kReplaced + "2J"},
		{"direction override", "abc\xe2\x80\xae" "def", "abc" + kReplaced + "def"},
		{"not UTF-8", "caf\xe9!", "caf" + kReplaced + "!"},
		{"cut sequence", "end\xe2\x82", "end" + kReplaced + kReplaced},
		{"overlong slash", "\xc0\xaf", kReplaced + kReplaced},
		{"line ends and delete", "a\r\nb\x7f", "a" + kReplaced + kReplaced + "b" + kReplaced},
		{"tab", "a\tb", "a b"},
	};
	for (const Case& test : cases)
		EXPECT_EQ(DisplayText::Printable(test.text), test.shown) << test.name;
}

// The input counts as text, not as markup: an &amp; already in it gets its ampersand escaped
// again. Controls are replaced as for the terminal.
TEST(DisplayTextTest, NotificationsGetPlainText)
{
	EXPECT_EQ(DisplayText::Plain("<b>no</b> &amp; \x1b[1m"),
		"&lt;b&gt;no&lt;/b&gt; &amp;amp; " + kReplaced + "[1m");
}

} // namespace
