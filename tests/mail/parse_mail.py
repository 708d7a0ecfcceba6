#!/usr/bin/python3
"""Parses one mail with Python's email package (default policy) for the mail tests.

Prints one line per finding, every text as hex of its UTF-8 bytes:
  header NAME VALUE          each header of the message, decoded
  part INDEX FILENAME TYPE NAME PAYLOADFILE
                             each attachment: its file name (RFC 2231 aware), its content
                             type, the RFC 2047 "name" parameter decoded, and the file its
                             decoded bytes were written to
  body TEXT                  the text body, when there is one
  defects N                  the number of defects the parser found
"""
import email
import email.policy
import os
import sys


def hexed(text):
    return (text or "").encode("utf-8", "surrogateescape").hex() or "-"


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    with open(path, "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    defects = len(message.defects)
    for name, value in message.items():
        print("header", name, hexed(str(value)))
    index = 0
    for part in message.walk():
        defects += len(part.defects)
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            payload = part.get_payload(decode=True)
            target = os.path.join(outdir, "part%d" % index)
            with open(target, "wb") as out:
                out.write(payload)
            # The header registry decodes the encoded words of the parameter.
            name = part["content-type"].params.get("name", "")
            print("part", index, hexed(part.get_filename()), hexed(part.get_content_type()),
                  hexed(name), hexed(target))
            index += 1
        elif part.get_content_maintype() == "text":
            print("body", hexed(part.get_content()))
    print("defects", defects)


if __name__ == "__main__":
    main()
