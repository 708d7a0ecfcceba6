#!/usr/bin/python3
"""Parses one mail with Python's email package (default policy) for the mail tests.

Prints one line per finding, every text as hex of its UTF-8 bytes:
  header NAME VALUE          each header of the message, decoded
  part INDEX FILENAME TYPE NAME PAYLOADFILE RAWNAME
                             each attachment: its file name (RFC 2231 aware), its content
                             type, the RFC 2047 "name" parameter decoded, the file its
                             decoded bytes were written to, and the "name" parameter as
                             written (unquoted, encoded words left as they are)
  body TEXT                  the text body, when there is one
  defects N                  the number of defects the parser found
"""
import email
import email.policy
import io
import os
import sys


def hexed(text):
    return (text or "").encode("utf-8", "surrogateescape").hex() or "-"


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    with open(path, "rb") as source:
        data = source.read()
    # Read as a file, which takes CRLF for LF.
    message = email.message_from_binary_file(io.BytesIO(data), policy=email.policy.default)
    # The older parser leaves parameters as written.
    written = list(email.message_from_binary_file(io.BytesIO(data)).walk())
    defects = len(message.defects)
    for name, value in message.items():
        print("header", name, hexed(str(value)))
    index = 0
    for part, as_written in zip(message.walk(), written):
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
            raw = as_written.get_param("name", header="content-type")
            # get_filename() would strip blanks at either end.
            disposition = part["content-disposition"]
            filename = disposition.params.get("filename") if disposition else None
            print("part", index, hexed(filename or part.get_filename()), hexed(part.get_content_type()),
                  hexed(name), hexed(target), hexed(raw if isinstance(raw, str) else None))
            index += 1
        elif part.get_content_maintype() == "text":
            print("body", hexed(part.get_content()))
    print("defects", defects)


if __name__ == "__main__":
    main()
