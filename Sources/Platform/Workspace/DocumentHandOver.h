#pragma once
// Documents opened while the app already runs go to the running app, as the Mac's workspace
// hands them over: the first start on a data folder holds the folder (a lock kept for the
// whole run) and takes documents on a local socket beside it; a later start on the same folder
// hands its documents (made absolute against its own working folder) to it and ends. The
// socket lies in the owner-only data folder and is itself owner-only; it is bound and reached
// through the process's descriptor of the folder, so that every spelling of the folder (a
// trailing slash, a link, a path longer than a socket address holds) meets at the one socket.
// A peer of another user is refused. A hand-over is taken only once the running app says so;
// until then the later start waits.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform::workspace {

class DocumentHandOver {
  public:
    static constexpr const char* lockName = "open-documents.lock";
    static constexpr const char* socketName = "open-documents.sock";
    static constexpr std::size_t maxBytes = 256 * 1024; // one hand-over's message
    static constexpr std::size_t maxDocuments = 256;
    static constexpr std::size_t maxPeers = 16; // hand-overs read at once
    static constexpr double peerLimit = 10;     // seconds a peer may take to send

    // The answer to one hand-over: taken() tells the later start that the documents arrived;
    // dropped unanswered, the later start learns they were not taken. taken() is false when
    // the later start is gone (it gave up waiting and said they were not opened): then they
    // are not to be opened.
    class Reply {
      public:
        explicit Reply(int fd) : fd_(fd) {}
        ~Reply();
        Reply(const Reply&) = delete;
        Reply& operator=(const Reply&) = delete;
        bool taken();

      private:
        int fd_;
    };
    // Called on the hand-over's own thread with each later start's documents, in order (none:
    // the app was only started again).
    using Receive = std::function<void(std::vector<std::string> documents, std::shared_ptr<Reply> reply)>;

    // What a start finds on its data folder.
    struct Start {
        std::unique_ptr<DocumentHandOver> first; // this start holds the folder
        bool handedOver = false;                 // a running app took the documents
        // Neither: why not ("another run holds the data folder but did not answer within 10
        // seconds …"). With `first`: why later starts cannot reach this one (the folder is
        // held all the same).
        std::string error;
    };
    // Holds `folder` (which must exist) for this process, or hands `documents` to the process
    // that holds it. A holder that is starting or quitting (folder held, nothing listening) is
    // waited for at most `patience` seconds; one that ended is taken over.
    static Start start(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& documents,
                       double patience = 10);
    // Where the socket for `folder` lies.
    static std::filesystem::path socketPath(const std::filesystem::path& folder);

    ~DocumentHandOver(); // stops taking documents and lets the folder go
    DocumentHandOver(const DocumentHandOver&) = delete;
    DocumentHandOver& operator=(const DocumentHandOver&) = delete;

    // Starts taking documents (once); later starts that came before wait in the queue.
    void listen(Receive receive);
    // Ends taking documents: peers still sending get no answer, and later starts wait for the
    // folder. The folder stays held until this object goes.
    void stopListening();

  private:
    DocumentHandOver(int lockFd, int listenFd, int folderFd);
    void run();

    int lockFd_ = -1;
    int listenFd_ = -1;
    int folderFd_ = -1; // the data folder, where the socket lies
    int wakeFd_ = -1;
    Receive receive_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

} // namespace platform::workspace
