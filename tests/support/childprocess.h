#ifndef OZTEST_CHILDPROCESS_H
#define OZTEST_CHILDPROCESS_H

#include <sys/wait.h>
#include <unistd.h>

namespace OzTest {

// Starts body in a child process without waiting; the child exits with body's result.
template<typename Body>
pid_t startChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// Runs body in a child process and waits for it; the child's exit code is returned, -1 when
// it did not exit by itself (a signal ended it).
template<typename Body>
int inChild(Body body)
{
    int status = 0;
    ::waitpid(startChild(body), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As inChild, with an alarm that ends a child still running after seconds: a call that
// blocks fails the test instead of hanging it.
template<typename Body>
int inChildWithin(unsigned seconds, Body body)
{
    return inChild([seconds, &body] {
        ::alarm(seconds);
        return body();
    });
}

} // namespace OzTest

#endif
