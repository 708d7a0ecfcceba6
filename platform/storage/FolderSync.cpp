/*
 * Counts flush requests and has one worker thread catch up with them. Request raises fAsked and
 * starts the thread on first use; Run flushes and then sets fDone to the count it had read. Wait
 * sleeps until fDone reaches the fAsked it saw, with fLock guarding both counters.
 */
#include <FolderSync.h>

#include <TemporaryFile.h>

FolderSync::FolderSync(const std::vector<std::string>& folders)
	:
	fFolders(folders)
{
}

FolderSync::~FolderSync()
{
	Wait();
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEnding = true;
	}
	fChanged.notify_all();
	if (fThread.joinable())
		fThread.join();
}

void FolderSync::Request()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fAsked++;
		if (!fThread.joinable())
			fThread = std::thread(&FolderSync::Run, this);
	}
	fChanged.notify_all();
}

void FolderSync::Wait()
{
	std::unique_lock<std::mutex> lock(fLock);
	uint64_t asked = fAsked;
	fChanged.wait(lock, [&] { return fDone >= asked || !fThread.joinable(); });
}

void FolderSync::Run()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (true) {
		fChanged.wait(lock, [&] { return fEnding || fDone < fAsked; });
		// Nothing is left to flush here only when fEnding woke the thread, so pending requests are
		// still served before it ends.
		if (fDone >= fAsked)
			return;
		// What is asked while this flush runs waits for the next one.
		uint64_t asked = fAsked;
		lock.unlock();
		for (const std::string& folder : fFolders)
			TemporaryFile::SyncFolder(folder);
		lock.lock();
		fDone = asked;
		fChanged.notify_all();
	}
}
