"""qjbconv.convert on the real converter (QJBCONV_TEST_PROGRAM): eight threads at once,
each output checked, and a failure of each kind the converter reports with its line."""

import os
import threading
import unittest
import zipfile

import qjbconv
from support import HERE, CallsTestCase

SOURCE = os.path.dirname(os.path.dirname(HERE))
DOCUMENTS = ["samples/sample.rtf", "tests/data/tables.docx", "tests/data/layout.doc",
             "tests/data/table.odt", "tests/data/lists.docx", "tests/data/heading.doc",
             "tests/data/unicode.odt", "tests/data/notes.docx"]


def program():
    name = os.environ.get("QJBCONV_TEST_PROGRAM")
    if not name or not os.access(name, os.X_OK):
        raise AssertionError("QJBCONV_TEST_PROGRAM names no converter: build qjbconv and run "
                             "this test through ctest")
    return name


class ConvertEngineTest(CallsTestCase):
    def assertConverted(self, output, code):
        if code == 17:
            with open(output, "rb") as pdf:
                self.assertEqual(pdf.read(5), b"%PDF-", output)
        else:
            with zipfile.ZipFile(output) as docx:
                self.assertIn("word/document.xml", docx.namelist(), output)

    def test_eight_threads_convert_at_once(self):
        converter = program()
        start = threading.Barrier(len(DOCUMENTS))
        # Half to PDF, half to DOCX.
        jobs = [(os.path.join(SOURCE, document),
                 self.path(f"out{number}.pdf" if number % 2 else f"out{number}.docx"),
                 17 if number % 2 else 16) for number, document in enumerate(DOCUMENTS)]
        results = [None] * len(jobs)

        def call(number):
            start.wait()
            try:
                results[number] = qjbconv.convert(*jobs[number], program=converter)
            except BaseException as error:  # each thread's end is checked below
                results[number] = error

        threads = [threading.Thread(target=call, args=(n,)) for n in range(len(jobs))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for (source, output, code), result in zip(jobs, results):
            with self.subTest(source=source):
                self.assertEqual(result, output)
                self.assertConverted(output, code)
        self.assertNothingLeft()

    def test_each_failure_raises_its_exception_with_the_line(self):
        converter = program()
        sample = os.path.join(SOURCE, "samples/sample.rtf")
        cases = [
            # (input, code, exception, status, what the line says)
            (self.path("missing.rtf"), 16, qjbconv.NotConverted, 2,
             f"cannot convert {self.path('missing.rtf')}: no such document"),
            (os.path.join(SOURCE, "tests/data/password.doc"), 16, qjbconv.NotConverted, 2,
             "password-protected"),
            (sample, 99, qjbconv.NotConverted, 2, "format code 99 is not supported"),
            # Beyond the 32-bit range: the converter cannot read the job at all.
            (sample, 2**40, qjbconv.JobFailed, 1, "out of range"),
        ]
        for source, code, kind, status, said in cases:
            with self.subTest(source=source, code=code):
                output = self.path("out.docx")
                with self.assertRaises(kind) as raised:
                    qjbconv.convert(source, output, code, program=converter)
                self.assertEqual(raised.exception.status, status)
                self.assertIn(said, raised.exception.line)
                self.assertFalse(raised.exception.line.startswith("qjbconv: "))
                self.assertFalse(os.path.exists(output))
                self.assertNothingLeft()


if __name__ == "__main__":
    unittest.main()
