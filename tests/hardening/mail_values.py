#!/usr/bin/python3
"""Reads one mail with Python's email package (default policy) and prints what it holds, one
finding a line, each text as hex of its UTF-8 bytes ("-" for none):
  header NAME            each header field's name, in order
  to ADDRESS             each address of To, its domain in IDNA form
  subject TEXT           the decoded subject
  file NAME              each attachment's file name (RFC 2231 aware), in order
  name NAME              each attachment's RFC 2047 "name" parameter, decoded
  defects N              the defects the parser found
"""
import email
import email.policy
import email.utils
import sys


def hexed(text):
    return (text or "").encode("utf-8", "surrogateescape").hex() or "-"


def envelope(address):
    local, _, domain = address.rpartition("@")
    if not local:
        return address
    try:
        domain = domain.encode("idna").decode("ascii")
    except UnicodeError:
        pass
    return local + "@" + domain


def main():
    with open(sys.argv[1], "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    defects = len(message.defects)
    for name in message.keys():
        print("header", hexed(name))
    to = message["To"]
    for address in (to.addresses if to is not None else ()):
        print("to", hexed(envelope(address.addr_spec)))
    print("subject", hexed(str(message["Subject"]) if message["Subject"] is not None else ""))
    for part in message.walk():
        defects += len(part.defects)
        if part.get_content_disposition() == "attachment":
            # get_filename() would strip blanks at either end of the name.
            # It comes back unquoted, or as an RFC 2231 triple; collapsing a text would take
            # off quotes that belong to the name.
            filename = part.get_param("filename", None, "content-disposition")
            if isinstance(filename, tuple):
                filename = email.utils.collapse_rfc2231_value(filename)
            print("file", hexed(filename))
            # As written: the header registry's params would strip and keep quoting.
            print("name", hexed(str(part.get_param("name", "", "content-type"))))
    print("defects", defects)


if __name__ == "__main__":
    main()
