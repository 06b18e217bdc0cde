/*
 * Owns one prepared SQLite statement: it is prepared in the constructor and finalized in the
 * destructor, so an early return cannot leak it. rc_ keeps the prepare result and then the last
 * Step result, which callers read through Ok and Code.
 */
#pragma once
// Thin owners of SQLite handles, so every early return finalizes what it prepared.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace kestrin::history {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        // A length of -1 makes SQLite read the SQL up to its terminating NUL.
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQL holding only whitespace or a comment prepares to SQLITE_OK with a null handle, so both
    // are checked.
    bool Ok() const { return rc_ == SQLITE_OK && stmt_; }
    int Code() const { return rc_; }
    sqlite3_stmt* Raw() const { return stmt_; }
    void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void Bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void BindNull(int i) { sqlite3_bind_null(stmt_, i); }
    template <class T>
    void Bind(int i, const std::optional<T>& v)
    {
        // An optional<int> holding 5 binds as int64 and an optional<float> as double; nullopt
        // binds NULL.
        if (v)
            Bind(i, static_cast<std::conditional_t<std::is_integral_v<T>, int64_t, double>>(*v));
        else
            BindNull(i);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return rc_ = sqlite3_step(stmt_); }
    void Reset()
    {
        sqlite3_reset(stmt_);
        // sqlite3_reset keeps earlier bindings; clearing them sets every parameter back to NULL so
        // the next row inherits no values.
        sqlite3_clear_bindings(stmt_);
    }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    double Real(int col) const { return sqlite3_column_double(stmt_, col); }
    bool Null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::optional<double> MaybeReal(int col) const
    {
        return Null(col) ? std::nullopt : std::optional<double>(Real(col));
    }
    std::string Text(int col) const
    {
        const auto* p = sqlite3_column_text(stmt_, col);
        // A NULL column gives a null pointer, which is returned as an empty string.
        return p ? reinterpret_cast<const char*>(p) : "";
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

}  // namespace kestrin::history
