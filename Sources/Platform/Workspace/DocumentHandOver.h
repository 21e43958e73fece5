#pragma once
// Documents opened while the app already runs go to the running app, as the Mac's workspace
// hands them over: the first start on a data folder holds the folder (a lock kept for the
// whole run) and takes documents on a local socket beside it; a later start on the same folder
// hands its documents (made absolute against its own working folder) to it and ends. The
// socket lies in the owner-only data folder (or, when that path is too long for a socket, in
// the owner-only runtime folder), is itself owner-only, and a peer of another user is refused.
// A hand-over is taken only once the running app says so; until then the later start waits.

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
    static constexpr std::size_t maxBytes = 256 * 1024;  // one hand-over's message
    static constexpr std::size_t maxDocuments = 256;
    static constexpr std::size_t maxPeers = 16;           // hand-overs read at once
    static constexpr double peerLimit = 10;               // seconds a peer may take to send

    // The answer to one hand-over: taken() tells the later start that the documents arrived;
    // dropped unanswered, the later start learns they were not taken.
    class Reply {
      public:
        explicit Reply(int fd) : fd_(fd) {}
        ~Reply();
        Reply(const Reply&) = delete;
        Reply& operator=(const Reply&) = delete;
        void taken();

      private:
        int fd_;
    };
    // Called on the hand-over's own thread with each later start's documents, in order (none:
    // the app was only started again).
    using Receive = std::function<void(std::vector<std::string> documents, std::shared_ptr<Reply> reply)>;

    // What a start finds on its data folder.
    struct Start {
        std::unique_ptr<DocumentHandOver> first;  // this start holds the folder
        bool handedOver = false;                  // a running app took the documents
        // Neither: why not. With `first`: why later starts cannot reach this one (the folder
        // is held all the same).
        std::string error;
    };
    // Holds `folder` (which must exist) for this process, or hands `documents` to the process
    // that holds it. A holder that is starting or quitting (folder held, nothing listening) is
    // waited for at most `patience` seconds; one that ended is taken over.
    static Start start(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& documents,
                       double patience = 10);
    // Where the socket for `folder` lies; empty when no owner-only place is short enough.
    static std::filesystem::path socketPath(const std::filesystem::path& folder);

    ~DocumentHandOver();  // stops taking documents and lets the folder go
    DocumentHandOver(const DocumentHandOver&) = delete;
    DocumentHandOver& operator=(const DocumentHandOver&) = delete;

    // Starts taking documents (once); later starts that came before wait in the queue.
    void listen(Receive receive);
    // Ends taking documents: peers still sending get no answer, and later starts wait for the
    // folder. The folder stays held until this object goes.
    void stopListening();

  private:
    DocumentHandOver(int lockFd, int listenFd, std::filesystem::path socket);
    void run();

    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::filesystem::path socket_;
    Receive receive_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace platform::workspace
