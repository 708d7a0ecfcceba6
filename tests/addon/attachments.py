#!/usr/bin/python3
"""Prints the file name of each attachment of the mail in FILE, one a line, in order."""
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as source:
    message = email.message_from_binary_file(source, policy=email.policy.default)
for part in message.walk():
    if not part.is_multipart() and part.get_content_disposition() == "attachment":
        print(part.get_filename())
