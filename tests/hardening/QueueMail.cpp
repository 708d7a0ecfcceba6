// queue_mail FILE SUBJECT: puts one mail with FILE into the outbox as Send does, for the tests
// that run it under a preloaded file system shim.
#include <KitExtensions.h>
#include <MailMessage.h>

#include <cstdio>

int main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "Usage: queue_mail FILE SUBJECT\n");
		return 2;
	}
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", argv[2]);
	mail.AddEnclosure(argv[1]);
	if (mail.Send(false) != B_OK) {
		fprintf(stderr, "queue_mail: %s\n", mail_error_text(mail));
		return 1;
	}
	return 0;
}
