"""qjbconv.convert with a stand-in converter (stand_in_converter.sh): the job it is given,
its statuses, its end when the caller cannot wait, and names refused. No engine needed."""

import logging
import os
import shutil
import subprocess
import sys
import threading
import unittest
from unittest import mock

import qjbconv
from qjbconv import process as process_module
from support import STAND_IN, CallsTestCase, HeldStandIn


class ConvertStandInTest(CallsTestCase):
    def convert(self, says="", status="0", output="out.docx", **extra):
        env = {**os.environ, "STAND_IN_SAYS": says, "STAND_IN_STATUS": status,
               "STAND_IN_RECORD": self.path("record"), **extra}
        return qjbconv.convert(self.path("in.rtf"), self.path(output), 16,
                               program=STAND_IN, env=env)

    def record(self):
        with open(self.path("record")) as record:
            return dict(line.rstrip("\n").split(": ", 1) for line in record)

    def test_the_job_is_whole_beside_a_link_in_a_private_folder(self):
        env = {key: value for key, value in os.environ.items() if key != "LC_CTYPE"}
        env.update(STAND_IN_RECORD=self.path("record"), QJBCONV_TIMEOUT="60")
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.work)
        os.mkdir("sub")
        returned = qjbconv.convert("in.rtf", "sub/../out.pdf", 17, program=STAND_IN, env=env)

        self.assertEqual(returned, self.path("sub/../out.pdf"))
        with open(self.path("record.job"), "rb") as job:
            # Relative names from the working folder, ".." left to the system.
            line = f"{self.path('in.rtf')}|{self.path('sub/../out.pdf')}|17|0\r\n"
            self.assertEqual(job.read(), line.encode())
        record = self.record()
        folder = os.path.dirname(record["started as"])
        self.assertEqual(os.path.dirname(folder), self.calls)
        self.assertEqual(os.path.basename(record["started as"]), "qjbconv")
        self.assertEqual(record["mode"], "700")
        self.assertEqual(record["entries"].split(), ["WORK.QJB", "qjbconv"])
        # The environment given, and nothing the interpreter that ties the run adds.
        self.assertEqual(record["QJBCONV_TIMEOUT"], "60")
        self.assertEqual(record["LC_CTYPE"], "unset")
        self.assertNothingLeft()

    def test_calls_at_once_each_have_a_folder_and_a_job_of_their_own(self):
        calls = 8
        start = threading.Barrier(calls)
        failures = []

        def call(number):
            env = {**os.environ, "STAND_IN_RECORD": self.path(f"record{number}")}
            start.wait()
            try:
                qjbconv.convert(self.path(f"in{number}.rtf"), self.path(f"out{number}.docx"), 16,
                                program=STAND_IN, env=env)
            except BaseException as error:  # each call's end is checked below
                failures.append(error)

        threads = [threading.Thread(target=call, args=(n,)) for n in range(calls)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        folders = set()
        for number in range(calls):
            with open(self.path(f"record{number}.job"), "rb") as job:
                line = f"{self.path(f'in{number}.rtf')}|{self.path(f'out{number}.docx')}|16|0\r\n"
                self.assertEqual(job.read(), line.encode())
            with open(self.path(f"record{number}")) as record:
                folders.add(record.readline())
        self.assertEqual(len(folders), calls)
        self.assertNothingLeft()

    def test_without_env_the_callers_environment_is_the_programs(self):
        with mock.patch.dict(os.environ, STAND_IN_RECORD=self.path("record"),
                             QJBCONV_TIMEOUT="77"):
            qjbconv.convert(self.path("in.rtf"), self.path("out.docx"), 16, program=STAND_IN)
        self.assertEqual(self.record()["QJBCONV_TIMEOUT"], "77")

    def test_a_locale_given_reaches_the_converter_as_given(self):
        self.convert(LC_CTYPE="C")
        self.assertEqual(self.record()["LC_CTYPE"], "C")

    def test_each_status_raises_its_own_exception_with_the_line(self):
        said_nothing = "the converter ended with status {} and said nothing"
        cases = [
            # (how the stand-in ends, what it says, exception, status, line, warnings, account)
            ("1", "qjbconv: cannot read the job file /x: it is empty (run-time error 62)\n",
             qjbconv.JobFailed, 1, "cannot read the job file /x: it is empty (run-time error 62)",
             [], None),
            ("2", "qjbconv: warning: no Landlock\nqjbconv: cannot convert /in: no such document\n"
                  "qjbconv: account: path=cold status=2\n",
             qjbconv.NotConverted, 2, "cannot convert /in: no such document", ["no Landlock"],
             "path=cold status=2"),
            ("signal 15", "", qjbconv.Stopped, 143, said_nothing.format(143), [], None),
            ("130", "", qjbconv.Stopped, 130, said_nothing.format(130), [], None),
            ("3", "something else\n", qjbconv.Error, 3, "something else", [], None),
            ("0 alone", "qjbconv: warning: w\n", qjbconv.Error, 0,
             f"the converter ended with status 0 and wrote no {self.path('out.docx')}", ["w"],
             None),
        ]
        for ending, says, kind, status, line, warnings, account in cases:
            with self.subTest(ending=ending):
                with self.assertRaises(kind) as raised:
                    self.convert(says, ending)
                error = raised.exception
                self.assertIs(type(error), kind)
                self.assertEqual((error.status, error.line, str(error), error.warnings,
                                  error.account, error.stderr),
                                 (status, line, line, warnings, account, says))
                self.assertNothingLeft()
        self.assertEqual(qjbconv.Stopped("", 143).signal, 15)

    def test_warnings_and_the_account_of_a_conversion_go_to_the_logger(self):
        with self.assertLogs("qjbconv", logging.INFO) as logged:
            returned = self.convert("qjbconv: warning: QJBCONV_TIMEOUT=abc is not understood\n"
                                    "qjbconv: account: path=warm status=0\n")
        self.assertEqual(logged.output, ["WARNING:qjbconv:QJBCONV_TIMEOUT=abc is not understood",
                                         "INFO:qjbconv:path=warm status=0"])
        with open(returned) as output:
            self.assertEqual(output.read(), "converted\n")

    def test_names_a_job_cannot_carry_are_refused_before_anything_runs(self):
        for name in ["with|bar.docx", "cr\r.docx", "lf\n.docx", "nul\0.docx", "one\x01.docx",
                     "back\\slash.docx", "trailing.docx ", "", "\udcff.docx"]:
            for position in ("input", "output"):
                with self.subTest(name=name, position=position):
                    names = [self.path("in.rtf"), self.path("out.docx")]
                    names[position == "output"] = name
                    with self.assertRaises(ValueError):
                        qjbconv.convert(*names, 16, program=STAND_IN,
                                        env={"STAND_IN_RECORD": self.path("record")})
                    self.assertFalse(os.path.exists(self.path("record")), "the program ran")
                    self.assertNothingLeft()
        with self.assertRaises(TypeError):
            qjbconv.convert(self.path("in.rtf"), self.path("out.docx"), "16", program=STAND_IN)

    def test_the_program_is_the_one_named_first(self):
        missing = self.path("none")
        cases = [
            # (program=, QJBCONV_PROGRAM, what runs: the stand-in, or None for an error)
            (None, STAND_IN, STAND_IN),
            (STAND_IN, missing, STAND_IN),
            (None, missing, None),
            (missing, STAND_IN, None),
        ]
        env = {"STAND_IN_RECORD": self.path("record")}
        for program, variable, runs in cases:
            with self.subTest(program=program, variable=variable):
                with mock.patch.dict(os.environ, QJBCONV_PROGRAM=variable):
                    if runs is None:
                        with self.assertRaises(FileNotFoundError) as raised:
                            qjbconv.convert(self.path("in.rtf"), self.path("out.docx"), 16,
                                            program=program, env=env)
                        self.assertIn(missing, str(raised.exception))
                    else:
                        qjbconv.convert(self.path("in.rtf"), self.path("out.docx"), 16,
                                        program=program, env=env)
                        self.assertEqual(self.record()["link to"], runs)
                self.assertNothingLeft()

    def test_a_program_that_is_not_there_is_named(self):
        with self.assertRaises(FileNotFoundError) as raised:
            qjbconv.convert(self.path("in.rtf"), self.path("out.docx"), 16,
                            program=self.path("none"))
        self.assertIn(self.path("none"), str(raised.exception))
        self.assertNothingLeft()


class TimeoutTest(CallsTestCase):
    """A stand-in that never ends is ended when the caller's time runs out. The time is
    doubled until the stand-in has run before it ran out, as a loaded machine may take
    long to start it."""

    def timed_out(self, ignore_term):
        timeout = 0.5
        while True:
            held = HeldStandIn(self.work)
            try:
                with self.assertRaises(qjbconv.TimedOut) as raised:
                    qjbconv.convert(self.path("in.rtf"), self.path("out.docx"), 16,
                                    program=STAND_IN, timeout=timeout,
                                    env=held.environment(ignore_term))
                if held.has_run():
                    held.wait_ended()
                    self.assertNothingLeft()
                    self.assertEqual(raised.exception.timeout, timeout)
                    return raised.exception
            finally:
                held.close()
            timeout *= 2
            self.assertLess(timeout, 200, "the stand-in never ran")

    def test_the_converter_is_asked_to_stop(self):
        self.assertEqual(self.timed_out(ignore_term=False).status, 128 + 15)

    def test_a_converter_that_does_not_stop_is_killed(self):
        saved = process_module.GRACE_SECONDS
        process_module.GRACE_SECONDS = 0.1
        self.addCleanup(setattr, process_module, "GRACE_SECONDS", saved)
        self.assertEqual(self.timed_out(ignore_term=True).status, 128 + 9)


# A caller that lives on after an interrupt, until its standard input ends.
CALLER = """
import sys, qjbconv
try:
    qjbconv.convert(sys.argv[1], sys.argv[2], 16, program=sys.argv[3])
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.stdin.read()
"""


class CallerStopTest(CallsTestCase):
    """A caller stopped while its converter runs stops the converter too."""

    def test_stops_of_the_caller_reach_the_converter(self):
        cases = [
            # (how the caller is stopped, whether it lives on and removes its private folder)
            ("SIGINT to the caller: KeyboardInterrupt ends the run", True),
            ("SIGKILL to the caller: the kernel tells the converter", False),
            ("SIGTERM to the caller's group: it reaches the converter", False),
        ]
        for how, lives_on in cases:
            with self.subTest(how=how):
                held = HeldStandIn(self.work)
                self.addCleanup(held.close)
                env = {**held.environment(), "TMPDIR": self.calls,
                       "PYTHONPATH": os.pathsep.join(sys.path)}
                caller = subprocess.Popen(
                    [sys.executable, "-c", CALLER, self.path("in.rtf"), self.path("out.docx"),
                     STAND_IN], env=env, start_new_session=True, stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                self.addCleanup(caller.wait)
                self.addCleanup(caller.kill)
                held.wait_started()
                if how.startswith("SIGINT"):
                    caller.send_signal(2)
                elif how.startswith("SIGKILL"):
                    caller.kill()
                else:
                    os.killpg(caller.pid, 15)
                held.wait_ended()
                if lives_on:
                    self.assertEqual(caller.stdout.readline(), b"interrupted\n")
                    self.assertNothingLeft()
                caller.communicate()
                for folder in os.listdir(self.calls):
                    shutil.rmtree(os.path.join(self.calls, folder))


if __name__ == "__main__":
    unittest.main()
