#pragma once
// Async functions as C++20 coroutines.
//
//   runtime::Task<int> fetchLevel() {
//       co_await runtime::sleepFor(runtime::milliseconds(50));   // on the runtime's clock
//       co_return 42;
//   }
//   runtime::Task<> refresh() { int level = co_await fetchLevel(); ... }
//   auto handle = runtime::spawn(runtime::mainQueue(), refresh(), [](auto result) { ... });
//   handle.cancel();
//
// A Task is lazy: it runs only once spawned or co_awaited by another Task. A spawned task runs on
// the executor it was spawned on and resumes there after every suspension. Cancellation is
// cooperative: it sets a flag that sleepFor, checkCancelled and isCancelled observe. The executor
// must outlive the tasks spawned on it; a task still pending when its executor (or the
// TestRuntime) goes away is destroyed unfinished and its `done` is not called.

#include <atomic>
#include <coroutine>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Runtime/Executor.h"

namespace runtime {

struct CancelledError : std::exception {
    const char* what() const noexcept override { return "task cancelled"; }
};

template <class T = void> class Task;

namespace detail {

// State shared by a spawned task and its handles.
struct TaskControl {
    std::mutex m;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    std::function<void()> wake; // set while sleeping: ends the sleep early on cancel
};

// One spawned task: its executor, its control block, and (in the derived class) its root frame.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
  public:
    TaskContext(Executor& on, std::shared_ptr<TaskControl> control) : executor_(on), control_(std::move(control)) {}
    virtual ~TaskContext() = default;

    Executor& executor() const { return executor_; }
    TaskControl& control() const { return *control_; }
    bool cancelled() const { return control_->cancelled.load(); }

    // Resumes `h` (the root or a nested frame); completes the task if its root has finished.
    void resume(std::coroutine_handle<> h) {
        h.resume();
        if (!finished_ && rootDone()) {
            finished_ = true;
            complete();
        }
    }

  protected:
    virtual bool rootDone() const = 0;
    virtual void complete() = 0; // takes the result, frees the frames, calls `done`

  private:
    Executor& executor_;
    std::shared_ptr<TaskControl> control_;
    bool finished_ = false;
};

struct PromiseBase {
    TaskContext* context = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) const noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class U = T> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void take() const {
        if (error) std::rethrow_exception(error);
    }
};

template <class T> class SpawnState;

// Awaiting a Task: the child runs inline with the parent's context, then resumes the parent.
template <class T> struct TaskAwaiter {
    std::coroutine_handle<Promise<T>> child;
    bool await_ready() const noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        child.promise().continuation = parent;
        child.promise().context = parent.promise().context;
        return child;
    }
    T await_resume() { return child.promise().take(); }
};

// Returns false (no suspension) when the task is already cancelled.
bool beginSleep(TaskContext& ctx, std::coroutine_handle<> h, Duration d);
void endSleep(TaskContext& ctx); // throws CancelledError when cancelled

} // namespace detail

template <class T> class [[nodiscard]] Task {
  public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    explicit operator bool() const { return static_cast<bool>(h_); } // holds a coroutine

    // Runs this task inside the awaiting one (same executor, same cancellation) and yields its
    // value or rethrows its exception. Only for an rvalue: co_await child() / co_await std::move(t).
    auto operator co_await() && noexcept { return detail::TaskAwaiter<T>{h_}; }

  private:
    friend promise_type;
    template <class U> friend class detail::SpawnState;
    explicit Task(Handle h) : h_(h) {}
    Handle h_;
};

namespace detail {
template <class T> Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// Controls a spawned task. Copyable; all copies refer to the same task. An empty handle ignores calls.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskControl> control) : control_(std::move(control)) {}

    // Requests cancellation (thread-safe). A sleeping task wakes at once with CancelledError.
    void cancel();
    bool isDone() const;      // finished (value, exception or cancellation) and `done` called
    bool isCancelled() const; // cancel() was called
    explicit operator bool() const { return static_cast<bool>(control_); }

  private:
    std::shared_ptr<detail::TaskControl> control_;
};

namespace detail {

template <class T> class SpawnState final : public TaskContext {
  public:
    using Done = std::function<void(std::expected<T, std::exception_ptr>)>;

    SpawnState(Executor& on, std::shared_ptr<TaskControl> control, Task<T> task, Done done)
        : TaskContext(on, std::move(control)), task_(std::move(task)), done_(std::move(done)) {}

    std::coroutine_handle<> start() {
        task_.h_.promise().context = this;
        return task_.h_;
    }

  protected:
    bool rootDone() const override { return task_.h_.done(); }

    void complete() override {
        std::expected<T, std::exception_ptr> result = take();
        task_ = Task<T>{}; // frees the frames before `done` runs
        control().done.store(true);
        Done done = std::move(done_);
        done_ = nullptr;
        if (done) done(std::move(result));
    }

  private:
    std::expected<T, std::exception_ptr> take() {
        try {
            if constexpr (std::is_void_v<T>) {
                task_.h_.promise().take();
                return {};
            } else {
                return task_.h_.promise().take();
            }
        } catch (...) {
            return std::unexpected(std::current_exception());
        }
    }

    Task<T> task_;
    Done done_;
};

} // namespace detail

// Starts `task` on `on` (posted, never run inline) and returns its handle. `done`, if given, is
// called on `on` with the task's value, or with its exception (CancelledError when it stopped
// because it was cancelled).
template <class T>
TaskHandle spawn(Executor& on, Task<T> task,
                 std::type_identity_t<std::function<void(std::expected<T, std::exception_ptr>)>> done = {}) {
    auto control = std::make_shared<detail::TaskControl>();
    if (!task) {
        // Nothing to run (a moved-from task): report it as finished with an error.
        control->done.store(true);
        if (done)
            on.post([done = std::move(done)] {
                done(std::unexpected(std::make_exception_ptr(std::logic_error("spawn: empty task"))));
            });
        return TaskHandle(control);
    }
    auto state = std::make_shared<detail::SpawnState<T>>(on, control, std::move(task), std::move(done));
    on.post([state, root = state->start()] { state->resume(root); });
    return TaskHandle(control);
}

// Awaitables for use inside a Task:

// co_await sleepFor(d): resumes after `d` on the runtime's clock (virtual in a TestRuntime).
// Throws CancelledError if the task is cancelled before or during the sleep; a cancel during the
// sleep cancels its timer and resumes the task promptly.
struct SleepAwaiter {
    Duration duration;
    detail::TaskContext* ctx = nullptr;
    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> h) {
        ctx = h.promise().context;
        return detail::beginSleep(*ctx, h, duration);
    }
    void await_resume() const { detail::endSleep(*ctx); }
};
inline SleepAwaiter sleepFor(Duration d) { return SleepAwaiter{d}; }

// co_await isCancelled(): whether the task has been cancelled. Never suspends.
struct CancelQueryAwaiter {
    detail::TaskContext* ctx = nullptr;
    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> h) noexcept {
        ctx = h.promise().context;
        return false;
    }
    bool await_resume() const noexcept { return ctx && ctx->cancelled(); }
};
inline CancelQueryAwaiter isCancelled() { return {}; }

// co_await checkCancelled(): throws CancelledError if the task has been cancelled. Never suspends.
struct CancelCheckAwaiter : CancelQueryAwaiter {
    void await_resume() const {
        if (CancelQueryAwaiter::await_resume()) throw CancelledError{};
    }
};
inline CancelCheckAwaiter checkCancelled() { return {}; }

// co_await awaitCallback<T>(start): bridges a callback-style API. `start` is called with a
// `resume` function; calling resume(value) (once, from any thread, even inside `start`) resumes
// the task on its executor with `value`; later calls are ignored. If every copy of `resume` is
// destroyed uncalled, the task is destroyed unfinished. Cancellation does not interrupt the wait.
// If `start` throws, co_await rethrows it; `resume` must then never be called.
//   int level = co_await awaitCallback<int>([&](auto resume) { device.readLevel(resume); });
// g++ 12 can destroy temporaries inside a co_await expression twice: a lambda that captures by
// value (a shared_ptr, say) or a braced argument list must be built as a named variable first:
//   auto start = [dev](auto resume) { dev->read(resume); };
//   auto awaiter = awaitCallback<int>(start);
//   int level = co_await awaiter;
namespace detail {
template <class T> struct ResumeOf { using type = std::function<void(T)>; };
template <> struct ResumeOf<void> { using type = std::function<void()>; };
} // namespace detail

template <class T> struct CallbackAwaiter {
    using Resume = typename detail::ResumeOf<T>::type;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    std::function<void(Resume)> start;
    std::shared_ptr<std::optional<Stored>> result = std::make_shared<std::optional<Stored>>();

    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> h) {
        auto ctx = h.promise().context->shared_from_this();
        auto fired = std::make_shared<std::atomic<bool>>(false);
        auto wakeUp = [ctx, h, fired] { ctx->executor().post([ctx, h] { ctx->resume(h); }); };
        if constexpr (std::is_void_v<T>) {
            start([wakeUp, fired, result = result] {
                if (fired->exchange(true)) return;
                result->emplace(true);
                wakeUp();
            });
        } else {
            start([wakeUp, fired, result = result](T v) {
                if (fired->exchange(true)) return;
                result->emplace(std::move(v));
                wakeUp();
            });
        }
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>) return std::move(**result);
    }
};
template <class T = void>
CallbackAwaiter<T> awaitCallback(std::function<void(typename CallbackAwaiter<T>::Resume)> start) {
    return CallbackAwaiter<T>{std::move(start)};
}

} // namespace runtime
