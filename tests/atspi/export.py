#!/usr/bin/python3
""""Export described version…" as a screen reader user meets it through
AT-SPI: the item found by name in the video panel's menu, the save dialog,
the progress dialog whose bar has a name and a value that moves, and its
Cancel button, which stops the render and leaves no file.

    export.py CUEVOX_EXECUTABLE FIXTURES_FOLDER

Runs on the test desktop with the accessibility bus switched on, as
tools/a11y-session.sh run starts it.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree  # noqa: E402  (exits with 77 when pyatspi is missing)
from tree import Program, descendants, key, press, states, wait_for, windows  # noqa: E402

import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

ITEM = 'Export described version…'
TITLE = 'Export described version'


def make_film(path, seconds):
    """A film long enough for the render to be caught on its way."""
    subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-f', 'lavfi', '-i',
                    'testsrc=size=160x120:rate=10:duration=%d' % seconds, '-f', 'lavfi', '-i',
                    'sine=frequency=440:sample_rate=48000:duration=%d' % seconds,
                    '-c:v', 'wmv2', '-c:a', 'wmav2', '-f', 'asf', path], check=True)


class Export(unittest.TestCase):

    def menu_item(self, name):
        """The item, reached from the keyboard as a user reaches it: a popup is
        no child of the application in Qt's tree, so it is found through the
        focus moving into the menu."""
        found = {}

        def focused(event):
            if event.detail1 and event.source.getRoleName() == 'menu item':
                for item in event.source.parent:
                    if item.getRoleName() == 'menu item' and item.name == name:
                        found['item'] = item
                        pyatspi.Registry.stop()

        pyatspi.Registry.registerEventListener(focused, 'object:state-changed:focused')
        try:
            key('shift+F10')
            GLib.timeout_add(1000, lambda: key('Down'))
            GLib.timeout_add(5000, pyatspi.Registry.stop)
            pyatspi.Registry.start()
        finally:
            pyatspi.Registry.deregisterEventListener(focused, 'object:state-changed:focused')
        self.assertIn('item', found, 'no menu item named ' + name)
        return found['item']

    def test_export_and_cancel(self):
        with tempfile.TemporaryDirectory() as films:
            film = os.path.join(films, 'long.wmv')
            make_film(film, 600)
            program = Program(film)
            try:
                self.run_export(program)
            finally:
                program.close()

    def run_export(self, program):
        program.top('frame')
        wait_for('the focus on Play', lambda: 'focused' in states(program.control('push button', 'Play')))
        item = self.menu_item(ITEM)
        self.assertIn('enabled', states(item))
        # Chosen from the keyboard: an action through the bus would wait for
        # its reply until the save dialog it opens is closed.
        for _ in range(20):
            if 'focused' in states(item):
                break
            key('Down')
            time.sleep(0.2)
        self.assertIn('focused', states(item), 'the focus never reached ' + ITEM)
        key('Return')

        # The save dialog, on the film's folder with a name of its own.
        def save_dialog():
            return next(w for w in windows(program.app) if w.name == TITLE
                        and not any(a.getRoleName() == 'progress bar' for a in descendants(w)))
        dialog = wait_for('the save dialog', save_dialog)
        self.assertEqual(dialog.getRoleName(), 'dialog')
        output = os.path.join(program.folder.name, 'movie (described).mkv')
        wait_for('the file name typed in', lambda: any(
            'focused' in states(a) and a.getRoleName() == 'text' for a in descendants(dialog)))
        key('Return')

        # The progress dialog, its bar named, its value moving.
        def progress_bar():
            for window in windows(program.app):
                if window.name == TITLE:
                    bar = next((a for a in descendants(window) if a.getRoleName() == 'progress bar'), None)
                    if bar is not None:
                        return window, bar
            return None
        window, bar = wait_for('the progress dialog', progress_bar)
        self.assertEqual(bar.name, 'Export progress')
        value = bar.queryValue()
        self.assertEqual((value.minimumValue, value.maximumValue), (0, 100))
        first = value.currentValue
        wait_for('the progress moving on', lambda: bar.queryValue().currentValue > first, 60)
        self.assertLess(bar.queryValue().currentValue, 100, 'the render ended before it could be cancelled')

        cancel = next(a for a in descendants(window) if a.getRoleName() == 'push button' and a.name == 'Cancel')
        self.assertTrue({'enabled', 'focusable', 'showing'} <= states(cancel), states(cancel))
        press(cancel)
        wait_for('the progress dialog gone', lambda: progress_bar() is None, 30)
        # No box after a cancel the user asked for, and no file at all.
        self.assertFalse(any(w.getRoleName() == 'alert' for w in windows(program.app)))
        left = [name for name in os.listdir(program.folder.name) if 'described' in name]
        self.assertEqual(left, [], 'left behind: %s' % left)
        self.assertFalse(os.path.exists(output))


if __name__ == '__main__':
    # pyatspi's own calls into libatspi are deprecated there.
    warnings.filterwarnings('ignore', category=DeprecationWarning)
    tree.EXECUTABLE, tree.FIXTURES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
