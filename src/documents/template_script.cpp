/*
 * Runs a template's script pieces as one Lua chunk inside a forked child process, bounded by
 * memory, instruction count, output size and wall-clock time. RunTemplateScript builds the chunk
 * so literal text is read from a __text table, never parsed as code, and RunBounded forks and
 * waits on a pipe. In the child, RunInState builds a fresh Lua state whose allocator, count hook
 * and puts share one TState. The child reports one kind byte plus a payload, which Finished turns
 * into a TScriptResult; everything it needs is prepared before the fork.
 */
#include "documents/template_script.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QDeadlineTimer>

#include <lua.hpp>

namespace {

// Shared by Allocate, CountHook, Puts and GuardedProtectedCall through the allocator's user data,
// which StateOf reads back; used counts live bytes of the state.
struct TState {
    qsizetype used = 0;
    qsizetype maxMemory = 0;
    qint64 instructions = 0;
    qint64 maxInstructions = 0;
    QByteArray output;
    qsizetype maxOutput = 0;
    bool memoryExceeded = false;
    bool outputExceeded = false;
};

// The hook runs once per 1000 instructions, so the count is coarse: with 5,000,000 allowed, the
// run stops at the 5,001st hook, when instructions reaches 5,001,000.
constexpr int kHookEvery = 1000;

// Lua's allocator contract: nsize 0 frees, and returning null for a nonzero nsize makes Lua raise
// a memory error. Example: used 15 MiB of 16 MiB, a block grown from 1 MiB to 3 MiB asks for 2 MiB
// more and is refused.
void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* st = static_cast<TState*>(ud);
    // When ptr is null, osize tells the kind of object, not a size.
    const qsizetype old = ptr ? static_cast<qsizetype>(osize) : 0;
    if (nsize == 0) {
        st->used -= old;
        std::free(ptr);
        return nullptr;
    }
    const qsizetype grow = static_cast<qsizetype>(nsize) - old;
    // Shrinking never fails the limit, so freeing paths stay usable after the limit is hit.
    if (grow > 0 && st->used + grow > st->maxMemory) {
        st->memoryExceeded = true;
        return nullptr;
    }
    void* p = std::realloc(ptr, nsize);
    // Counted only on success, so a failed realloc leaves used as it was.
    if (p) st->used += grow;
    return p;
}

TState* StateOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<TState*>(ud);
}

bool LimitReached(const TState* st) {
    return st->instructions > st->maxInstructions || st->outputExceeded || st->memoryExceeded;
}

// Also checks the output and memory flags, so a limit error that a script's own pcall caught still
// stops the run at the next hook; RunInState classifies by the flags, not by this message.
void CountHook(lua_State* L, lua_Debug*) {
    TState* st = StateOf(L);
    st->instructions += kHookEvery;
    if (LimitReached(st)) luaL_error(L, "instruction limit reached");
}

// Each luaL_tolstring pushes a string, popped after copying so the stack stays flat; the size
// check comes before the append, so output never exceeds maxOutput.
int Puts(lua_State* L) {
    TState* st = StateOf(L);
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        size_t len = 0;
        const char* s = luaL_tolstring(L, i, &len);
        if (st->output.size() + static_cast<qsizetype>(len) > st->maxOutput) {
            st->outputExceeded = true;
            return luaL_error(L, "output limit reached");
        }
        st->output.append(s, static_cast<qsizetype>(len));
        lua_pop(L, 1);
    }
    return 0;
}

// pcall and xpcall that do not swallow a limit: once one is reached, the error goes on up.
int GuardedProtectedCall(lua_State* L) {
    // The upvalue is the original pcall or xpcall; placing it under the arguments calls it with
    // exactly what the script passed, and every result it left is returned.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (LimitReached(StateOf(L))) return luaL_error(L, "script limit reached");
    return lua_gettop(L);
}

// Only base, string, table and math are opened; luaL_requiref leaves each module on the stack,
// hence the pop of four.
void OpenSafeLibraries(lua_State* L) {
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    lua_pop(L, 4);
    for (const char* name : {"dofile", "loadfile", "load", "require", "collectgarbage", "print"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // string.dump would hand out byte code; string.rep is bounded by the memory limit.
    lua_getglobal(L, "string");
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    // Each global is replaced by a closure holding the original function as its upvalue.
    for (const char* name : {"pcall", "xpcall"}) {
        lua_getglobal(L, name);
        lua_pushcclosure(L, GuardedProtectedCall, 1);
        lua_setglobal(L, name);
    }
    lua_pushcfunction(L, Puts);
    lua_setglobal(L, "puts");
}

// Everything a run needs, made ready before the child process starts: the child touches only
// the script engine and plain memory.
struct TPrepared {
    // The whole Lua source; literal and value texts appear in it only as __text[i] references.
    QByteArray chunk;
    QList<QByteArray> texts;  // __text[1..]
    QList<QPair<QByteArray, QByteArray>> values;
};

// How a run ended, as the child reports it: a kind byte, then the output or the error text.
enum TRunEnd : char { kOk = 'O', kMemory = 'M', kOutput = 'U', kError = 'E' };

struct TRawResult {
    char end = kError;
    QByteArray payload;
};

// Runs in the child; the return value is built from st.output or the error string before closer's
// destructor closes the state.
TRawResult RunInState(const TPrepared& prepared, const TScriptLimits& limits) {
    TState st;
    st.maxMemory = limits.maxMemory;
    st.maxInstructions = limits.maxInstructions;
    st.maxOutput = limits.maxOutput;

    lua_State* L = lua_newstate(Allocate, &st);
    if (!L) return {kError, "the script engine could not start"};
    // Errors raised outside a protected call end here instead of aborting the program.
    lua_atpanic(L, [](lua_State*) -> int { std::abort(); });
    struct TClose {
        lua_State* L;
        ~TClose() { lua_close(L); }
    } closer{L};

    // Everything below runs protected: the memory limit can strike anywhere.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        const auto* s = static_cast<const TPrepared*>(lua_touserdata(L, 1));
        OpenSafeLibraries(L);
        lua_createtable(L, static_cast<int>(s->texts.size()), 0);
        int i = 0;
        for (const QByteArray& t : s->texts) {
            lua_pushlstring(L, t.constData(), static_cast<size_t>(t.size()));
            lua_rawseti(L, -2, ++i);
        }
        lua_setglobal(L, "__text");
        lua_createtable(L, 0, static_cast<int>(s->values.size()));
        for (const auto& [name, value] : s->values) {
            lua_pushlstring(L, value.constData(), static_cast<size_t>(value.size()));
            lua_setfield(L, -2, name.constData());
        }
        lua_setglobal(L, "values");
        // Mode "t" refuses precompiled byte code; the name "=template" makes messages read
        // "template:N: ...".
        if (luaL_loadbufferx(L, s->chunk.constData(), static_cast<size_t>(s->chunk.size()),
                             "=template", "t") != LUA_OK)
            return lua_error(L);
        lua_call(L, 0, 0);
        return 0;
    });
    lua_pushlightuserdata(L, const_cast<TPrepared*>(&prepared));
    // Set before the call, so library setup and table filling count toward the instruction limit
    // too.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
    const int rc = lua_pcall(L, 1, 0, 0);
    if (rc == LUA_OK) return {kOk, st.output};
    // The memory flag is checked first: a refused allocation can surface as any error, not only
    // LUA_ERRMEM.
    if (st.memoryExceeded || rc == LUA_ERRMEM) return {kMemory, {}};
    if (st.outputExceeded) return {kOutput, {}};
    if (lua_type(L, -1) == LUA_TSTRING) return {kError, QByteArray(lua_tostring(L, -1))};
    return {kError, "script error"};
}

bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// The default branch also covers a kind byte that matches none of the known ones.
TScriptResult Finished(const TRawResult& raw) {
    TScriptResult result;
    switch (raw.end) {
        case kOk:
            result.ok = true;
            result.output = QString::fromUtf8(raw.payload);
            break;
        case kMemory:
            result.error = QStringLiteral("memory limit reached");
            break;
        case kOutput:
            result.error = QStringLiteral("output limit reached");
            break;
        default:
            result.error = raw.payload.isEmpty() ? QStringLiteral("script error")
                                                 : QString::fromUtf8(raw.payload);
            break;
    }
    return result;
}

// Runs the script in a child process and waits for it at most limits.maxMilliseconds; a child
// still running then is killed.
TScriptResult RunBounded(const TPrepared& prepared, const TScriptLimits& limits) {
    // O_CLOEXEC keeps the pipe out of any program the parent starts later.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {false, {}, QStringLiteral("the script could not be started")};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, {}, QStringLiteral("the script could not be started")};
    }
    if (pid == 0) {
        // The child: the run, its report, and out without running any of the parent's exit
        // handlers.
        ::close(fds[0]);
        const TRawResult raw = RunInState(prepared, limits);
        // A failed write gives exit status 1, which the parent reports as an abnormal end.
        const bool sent = WriteAll(fds[1], &raw.end, 1) &&
                          WriteAll(fds[1], raw.payload.constData(), raw.payload.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray report;
    bool done = false, timedOut = false;
    // At least 1 ms, so a zero or negative limit still gets one short wait instead of an immediate
    // timeout.
    const QDeadlineTimer deadline(std::max(1, limits.maxMilliseconds));
    char buf[65536];
    while (!done) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most one second at a time so the deadline is checked again.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file means the child closed its write end, normally by exiting after its report.
        if (n <= 0) {
            done = true;
            break;
        }
        // The child sends at most maxOutput bytes plus the kind byte, so a longer report stops
        // reading and is treated as abnormal.
        report.append(buf, n);
        // A script that keeps writing is stopped by its output limit in the child.
        if (report.size() > limits.maxOutput + 1) break;
    }
    ::close(fds[0]);
    // Killed only when the report did not end; waitpid then reaps the child in every case, so no
    // zombie is left.
    if (!done) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) return {false, {}, QStringLiteral("time limit reached")};
    // Example: a child ended by abort from the panic handler is not WIFEXITED and lands here.
    if (!done || report.isEmpty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {false, {}, QStringLiteral("the script ended abnormally")};
    TRawResult raw;
    raw.end = report[0];
    raw.payload = report.mid(1);
    return Finished(raw);
}

}  // namespace

TScriptResult RunTemplateScript(const QList<TScriptPiece>& pieces,
                                const QList<QPair<QString, QString>>& values,
                                const TScriptLimits& limits) {
    // The chunk: literal pieces refer to __text[i], code pieces are copied.
    TPrepared prepared;
    // Pre-increment makes the first text __text[1], matching Lua's 1-based table built in
    // RunInState.
    int data = 0;
    for (const TScriptPiece& p : pieces) {
        switch (p.kind) {
            case TScriptPiece::Code:
                // The line break ends a "--" comment that closes the block.
                prepared.chunk += p.text.toUtf8() + "\n";
                break;
            case TScriptPiece::CodeValue:
                // Example: a value "42" as second text becomes " __text[2] " in the chunk; the
                // spaces keep it apart from neighbouring tokens.
                prepared.chunk += " __text[" + QByteArray::number(++data) + "] ";
                prepared.texts.append(p.text.toUtf8());
                break;
            case TScriptPiece::Literal:
                prepared.chunk += " puts(__text[" + QByteArray::number(++data) + "]) ";
                prepared.texts.append(p.text.toUtf8());
                break;
        }
    }
    for (const auto& [name, value] : values)
        prepared.values.append({name.toUtf8(), value.toUtf8()});
    return RunBounded(prepared, limits);
}
