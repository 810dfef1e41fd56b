// The bound on the X connection's first exchange is a SIGALRM timer of the
// layer's own: once the connection is open, the program's own SIGALRM
// handler, interval timer and signal mask must be as they were before
// (the bound lets a blocked SIGALRM through while the display opens).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <windows.h>

#include "tests/platform/x_server_environment.h"

namespace {

volatile sig_atomic_t ProgramAlarms = 0;
void ProgramAlarm(int) { ProgramAlarms = ProgramAlarms + 1; }

TEST(X11FirstExchangeTest, LeavesTheProgramsAlarmHandlerTimerAndMaskAsTheyWere) {
  struct sigaction own = {};
  own.sa_handler = ProgramAlarm;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &own, nullptr), 0);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm, nullptr), 0);
  const itimerval timer = {{0, 0}, {600, 0}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "FirstExchangeClass";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  // The first window opens the connection.
  HWND window = CreateWindowExA(0, "FirstExchangeClass", "First exchange", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 64, 48, NULL, NULL, NULL, NULL);
  ASSERT_NE(window, nullptr);

  struct sigaction now = {};
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &ProgramAlarm);
  itimerval left = {};
  ASSERT_EQ(getitimer(ITIMER_REAL, &left), 0);
  // Still the program's one-shot timer, less the time the opening took.
  EXPECT_GT(left.it_value.tv_sec, 500);
  EXPECT_LE(left.it_value.tv_sec, 600);
  EXPECT_EQ(left.it_interval.tv_sec, 0);
  EXPECT_EQ(ProgramAlarms, 0);
  sigset_t blocked;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
  EXPECT_EQ(sigismember(&blocked, SIGALRM), 1);

  const itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
  return RUN_ALL_TESTS();
}
