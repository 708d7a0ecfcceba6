#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// An SMTP server on 127.0.0.1 that takes every mail and keeps nothing of it but its size and
// the moment its last byte arrived: fast enough not to be what a delivery waits for.
class SmtpSink {
public:
	SmtpSink();
	~SmtpSink();

	int Port() const { return fPort; }
	// Waits for the next mail after the given count; its size and arrival (steady clock, s).
	bool WaitForMail(int64_t after, int64_t* size, double* when, int seconds);
	int64_t Count();

private:
	void Serve();
	void Session(int fd);

	int fListen = -1;
	int fPort = 0;
	std::thread fThread;
	std::mutex fLock;
	std::condition_variable fArrived;
	int64_t fCount = 0;
	int64_t fLastSize = 0;
	double fLastWhen = 0;
	bool fStopping = false;
};
