#include "documents/template_script.h"

#include <cstdlib>
#include <cstring>

#include <lua.hpp>

namespace {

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

constexpr int kHookEvery = 1000;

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
    if (grow > 0 && st->used + grow > st->maxMemory) {
        st->memoryExceeded = true;
        return nullptr;
    }
    void* p = std::realloc(ptr, nsize);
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

void CountHook(lua_State* L, lua_Debug*) {
    TState* st = StateOf(L);
    st->instructions += kHookEvery;
    if (LimitReached(st)) luaL_error(L, "instruction limit reached");
}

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
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (LimitReached(StateOf(L))) return luaL_error(L, "script limit reached");
    return lua_gettop(L);
}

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
    for (const char* name : {"pcall", "xpcall"}) {
        lua_getglobal(L, name);
        lua_pushcclosure(L, GuardedProtectedCall, 1);
        lua_setglobal(L, name);
    }
    lua_pushcfunction(L, Puts);
    lua_setglobal(L, "puts");
}

void PushText(lua_State* L, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    lua_pushlstring(L, utf8.constData(), static_cast<size_t>(utf8.size()));
}

}  // namespace

TScriptResult RunTemplateScript(const QList<TScriptPiece>& pieces,
                                const QList<QPair<QString, QString>>& values,
                                const TScriptLimits& limits) {
    TScriptResult result;
    TState st;
    st.maxMemory = limits.maxMemory;
    st.maxInstructions = limits.maxInstructions;
    st.maxOutput = limits.maxOutput;

    lua_State* L = lua_newstate(Allocate, &st);
    if (!L) {
        result.error = QStringLiteral("the script engine could not start");
        return result;
    }
    // Errors raised outside a protected call end here instead of aborting the program.
    lua_atpanic(L, [](lua_State*) -> int { std::abort(); });
    struct TClose {
        lua_State* L;
        ~TClose() { lua_close(L); }
    } closer{L};

    // Everything below runs protected: the memory limit can strike anywhere.
    struct TSetup {
        const QList<TScriptPiece>* pieces;
        const QList<QPair<QString, QString>>* values;
        QByteArray chunk;
    } setup{&pieces, &values, {}};

    // The chunk: literal pieces refer to __text[i], code pieces are copied.
    QByteArray chunk;
    int data = 0;
    for (const TScriptPiece& p : pieces) {
        switch (p.kind) {
            case TScriptPiece::Code:
                // The line break ends a "--" comment that closes the block.
                chunk += p.text.toUtf8() + "\n";
                break;
            case TScriptPiece::CodeValue:
                chunk += " __text[" + QByteArray::number(++data) + "] ";
                break;
            case TScriptPiece::Literal:
                chunk += " puts(__text[" + QByteArray::number(++data) + "]) ";
                break;
        }
    }
    setup.chunk = chunk;

    lua_pushcfunction(L, [](lua_State* L) -> int {
        auto* s = static_cast<TSetup*>(lua_touserdata(L, 1));
        OpenSafeLibraries(L);
        lua_createtable(L, static_cast<int>(s->pieces->size()), 0);
        int i = 0;
        for (const TScriptPiece& p : *s->pieces) {
            if (p.kind == TScriptPiece::Code) continue;
            PushText(L, p.text);
            lua_rawseti(L, -2, ++i);
        }
        lua_setglobal(L, "__text");
        lua_createtable(L, 0, static_cast<int>(s->values->size()));
        for (const auto& [name, value] : *s->values) {
            PushText(L, value);
            lua_setfield(L, -2, name.toUtf8().constData());
        }
        lua_setglobal(L, "values");
        if (luaL_loadbufferx(L, s->chunk.constData(), static_cast<size_t>(s->chunk.size()),
                             "=template", "t") != LUA_OK)
            return lua_error(L);
        lua_call(L, 0, 0);
        return 0;
    });
    lua_pushlightuserdata(L, &setup);
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
    const int rc = lua_pcall(L, 1, 0, 0);
    if (rc == LUA_OK) {
        result.ok = true;
        result.output = QString::fromUtf8(st.output);
        return result;
    }
    if (st.memoryExceeded || rc == LUA_ERRMEM)
        result.error = QStringLiteral("memory limit reached");
    else if (st.outputExceeded)
        result.error = QStringLiteral("output limit reached");
    else if (lua_type(L, -1) == LUA_TSTRING)
        result.error = QString::fromUtf8(lua_tostring(L, -1));
    else
        result.error = QStringLiteral("script error");
    return result;
}
