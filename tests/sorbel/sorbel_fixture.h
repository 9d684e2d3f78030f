/*
 * Runs the sorbel commands inside the test process, with string streams in place of the real ones.
 * Each helper wraps one command in a lambda and hands it to call, which supplies both output
 * streams and returns the exit status and the two texts as an Outcome. The helpers are static and
 * keep nothing between calls, so a test strings them together on the same database name.
 */
#ifndef QV_TESTS_SORBEL_SORBEL_FIXTURE_H
#define QV_TESTS_SORBEL_SORBEL_FIXTURE_H

// A scratch directory for the tests of the sorbel commands, and the commands called as
// functions there, each with its exit status and what it wrote to either stream.

#include "common/scratch_dir.h"

#include "tools/sorbel/sorbel.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace sorbel_test {

struct Outcome {
    int status;
    std::string out, err;
};

class SorbelTest : public testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so this member is made before the test
    // body and destroyed after it.
    qvtest::ScratchDir scratch{{.prefix = "sorbel-test"}};

    // Calls f(out, err) and keeps what it wrote.
    template <typename F> static Outcome call(F f) {
        // New streams for each call keep an earlier command's output out of this Outcome.
        std::ostringstream out, err;
        const int status = f(out, err);
        return {status, out.str(), err.str()};
    }
    static Outcome create(const std::string &name = "quorvale") {
        return call([&](auto &o, auto &e) { return sorbel::create(name, o, e); });
    }
    static Outcome import(const std::string &text, const std::string &name = "quorvale",
                          sorbel::Format format = sorbel::Format::text,
                          const std::string &source = "stdin") {
        // The lambda holds this stream by reference, which works because call runs it before
        // returning.
        std::istringstream in(text);
        return call(
            [&](auto &o, auto &e) { return sorbel::import(name, in, source, o, e, format); });
    }
    static Outcome list(const std::string &name = "quorvale") {
        return call([&](auto &o, auto &e) { return sorbel::list(name, o, e); });
    }
    static Outcome remove(const std::string &item, const std::string &name = "quorvale") {
        return call([&](auto &o, auto &e) { return sorbel::remove(name, item, o, e); });
    }
    static Outcome check(const std::string &name = "quorvale") {
        return call([&](auto &o, auto &e) { return sorbel::check(name, o, e); });
    }
    static Outcome stats(const std::string &name = "quorvale") {
        return call([&](auto &o, auto &e) { return sorbel::stats(name, o, e); });
    }
    static Outcome compact(const std::string &name = "quorvale") {
        return call([&](auto &o, auto &e) { return sorbel::compact(name, o, e); });
    }
    // Here the format comes before the name, the reverse of export_records.
    static Outcome exported(sorbel::Format format = sorbel::Format::text,
                            const std::string &name = "quorvale") {
        return call([&](auto &o, auto &e) { return sorbel::export_records(name, format, o, e); });
    }
};

} // namespace sorbel_test

#endif
