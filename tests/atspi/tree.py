#!/usr/bin/python3
"""The real program's accessibility tree as a screen reader reads it through
AT-SPI: roles, names, states and values after start-up, while playing, while
paused, at the end and after a failed start; and the names and shortcuts of
the video panel's menu.

    tree.py CUEVOX_EXECUTABLE FIXTURES_FOLDER

Runs on the test desktop with the accessibility bus switched on, as
tools/a11y-session.sh run starts it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    print('SKIP: needs Debian\'s python3-pyatspi (%s)' % error)
    sys.exit(77)

EXECUTABLE = ''
FIXTURES = ''


def wait_for(what, predicate, timeout=20):
    """The first true value of predicate(); parts of the tree may come late."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except (GLib.GError, LookupError, StopIteration):
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.1)


def states(accessible):
    return {pyatspi.stateToString(state) for state in accessible.getState().getStates()}


def outline(accessible):
    return [(child.getRoleName(), child.name) for child in accessible]


def names_below(accessible):
    names = [accessible.name]
    for child in accessible:
        names += names_below(child)
    return names


def press(accessible):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index('Press'))


def key(name):
    subprocess.run(['xdotool', 'key', name], check=True)


class Program:
    """The executable in a folder of its own with movie.wmv (a fixture, or
    none) and dub.txt, started there and found on the accessibility bus."""

    def __init__(self, movie):
        self.folder = tempfile.TemporaryDirectory()
        executable = os.path.join(self.folder.name, 'cuevox')
        shutil.copy(EXECUTABLE, executable)
        if movie:
            shutil.copy(os.path.join(FIXTURES, movie), os.path.join(self.folder.name, 'movie.wmv'))
        with open(os.path.join(self.folder.name, 'dub.txt'), 'wb') as dub:
            dub.write(b'[00:00.01]one\n')
        self.process = subprocess.Popen([executable])
        self.app = wait_for('the program on the accessibility bus', self._find, 30)

    def _find(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def top(self, role):
        return wait_for('a ' + role, lambda: next(w for w in windows(self.app) if w.getRoleName() == role))

    def control(self, role, name=None):
        def find():
            for accessible in [self.top('frame')] + list(self.top('frame')) + list(self.bar()):
                if accessible.getRoleName() == role and (name is None or accessible.name == name):
                    return accessible
            return None
        return wait_for(role, find)

    def bar(self):
        return next(c for c in self.top('frame') if c.getRoleName() == 'tool bar')

    def main_window(self):
        """The main window's X id. One search can miss it while another window
        of the program goes away (a menu just closed), so it is asked again."""
        return wait_for('the main window', lambda: subprocess.run(
            ['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(self.process.pid), '--name', '^Cuevox$'],
            capture_output=True, text=True).stdout.split(), 10)[0]

    def close(self):
        """As a user closes it; it must end by itself, and cleanly."""
        try:
            subprocess.run(['wmctrl', '-i', '-c', self.main_window()])
            code = self.process.wait(30)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.folder.cleanup()
        if code != 0:
            raise AssertionError('the program ended with %d' % code)


class Tree(unittest.TestCase):

    def assertUsable(self, button, usable):
        got = states(button)
        self.assertIn('focusable', got, button.name + ': the keyboard reaches it greyed or not')
        self.assertIn('showing', got)
        if usable:
            self.assertTrue({'enabled', 'sensitive'} <= got, '%s usable: %s' % (button.name, got))
        else:
            self.assertFalse({'enabled', 'sensitive'} & got, '%s greyed: %s' % (button.name, got))

    def assertWindow(self, program, video, volume):
        frame = program.top('frame')
        self.assertEqual(frame.name, 'Cuevox')
        # Hidden parts (the cue labels, the cue list) are not there.
        self.assertEqual(outline(frame), [('label', 'Max:'), ('label', 'Min'), ('tool bar', 'Transport'),
                                          ('panel', video), ('slider', 'Volume')])
        self.assertEqual(outline(program.bar()), [('push button', 'Play'), ('push button', 'Pause')])
        self.assertNotIn('focused', states(program.bar()))
        slider = program.control('slider', 'Volume')
        self.assertEqual(slider.description, 'Loudest at the top, silent at the bottom')
        self.assertTrue({'enabled', 'sensitive', 'focusable', 'showing'} <= states(slider))
        value = slider.queryValue()
        self.assertEqual((value.currentValue, value.minimumValue, value.maximumValue, value.minimumIncrement),
                         (volume, 0, 1000, 1))

    def assertButtons(self, program, play, pause):
        wait_for('Play %s, Pause %s' % (play, pause), lambda: (
            ('sensitive' in states(program.control('push button', 'Play'))) == play
            and ('sensitive' in states(program.control('push button', 'Pause'))) == pause), 15)
        self.assertUsable(program.control('push button', 'Play'), play)
        self.assertUsable(program.control('push button', 'Pause'), pause)

    # Each step: what the user does, then whether Play and Pause are usable.
    # The video (3 s) plays to its end after the last.
    TRANSPORT = [
        ('start-up', None, True, False),
        ('playing', 'Play', False, True),
        ('paused', 'Pause', True, True),
        ('playing again', 'Pause', False, True),
        ('at the end', None, True, False),
    ]

    def test_transport(self):
        program = Program('short.wmv')
        try:
            frame = program.top('frame')
            wait_for('the window active under the window manager', lambda: 'active' in states(frame))
            wait_for('the focus on Play', lambda: 'focused' in states(program.control('push button', 'Play')))
            for step, button, play, pause in self.TRANSPORT:
                with self.subTest(step):
                    if button in ('Play', 'Pause'):
                        press(program.control('push button', button))
                    self.assertButtons(program, play, pause)
                    self.assertWindow(program, 'movie.wmv', 500)
        finally:
            program.close()

    def test_failed_start(self):
        program = Program(None)
        try:
            alert = program.top('alert')
            self.assertEqual(alert.name, 'Cuevox')
            self.assertIn('Resource not found.', names_below(alert))
            ok = wait_for('OK', lambda: next(a for a in pyatspi.findAllDescendants(
                alert, lambda c: c.getRoleName() == 'push button' and c.name == 'OK')))
            press(ok)
            wait_for('the error box closed', lambda: not any(w.getRoleName() == 'alert' for w in windows(program.app)))
            self.assertButtons(program, False, False)
            # Named by its own name while no video is open; the slider
            # stands at the top, as drawn.
            self.assertWindow(program, 'Video', 1000)
        finally:
            program.close()

    # The menu opened from the keyboard: its items as the focus reaches them
    # (a popup is no child of the application in Qt's tree). A key binding
    # is "<mnemonic>;<full path>;<accelerator>".
    MENU = {'Open video…': ';;Ctrl+O', 'Open script…': ';;Ctrl+Shift+O'}

    def test_menu(self):
        program = Program('short.wmv')
        items = {}

        def focused(event):
            if event.detail1 and event.source.getRoleName() == 'menu item':
                for item in event.source.parent:
                    if item.getRoleName() == 'menu item':
                        items[item.name] = item.queryAction().getKeyBinding(0)

        try:
            program.top('frame')
            wait_for('the focus on Play', lambda: 'focused' in states(program.control('push button', 'Play')))
            pyatspi.Registry.registerEventListener(focused, 'object:state-changed:focused')
            key('shift+F10')
            GLib.timeout_add(1000, lambda: key('Down'))
            GLib.timeout_add(3000, pyatspi.Registry.stop)
            pyatspi.Registry.start()
            key('Escape')
            self.assertTrue(items, 'no menu item took the focus')
            self.assertTrue(all(items), 'an item without a name: %s' % items)
            for name, binding in items.items():
                self.assertRegex(binding, '^(;;.+)?$', name + ': the shortcut in the accelerator\'s place')
            for name, shortcut in self.MENU.items():
                self.assertEqual(items.get(name), shortcut, name)
        finally:
            pyatspi.Registry.deregisterEventListener(focused, 'object:state-changed:focused')
            program.close()

    def test_script_pane(self):
        """Ctrl+L: the script's cues, a row read as one sentence, the focus in
        the list; Ctrl+D: the new description's line takes the focus; closing
        with the change not saved asks first."""
        program = Program('short.wmv')
        try:
            program.top('frame')
            wait_for('the focus on Play', lambda: 'focused' in states(program.control('push button', 'Play')))
            key('ctrl+l')
            pane = wait_for('the script pane', lambda: next(
                w for w in windows(program.app) if w.name == 'Script - Cuevox'))
            self.assertEqual(pane.getRoleName(), 'frame')

            def named(pattern, root):
                return next(a for a in descendants(root) if re.match(pattern, a.name or ''))

            row = wait_for('the cue read as a sentence', lambda: named(r'^0:01\.0 to 0:01\.\d, one$', pane))
            self.assertTrue(row)
            wait_for('the focus in the list', lambda: any('focused' in states(a) for a in descendants(pane)))

            key('ctrl+d')
            line = wait_for('the description\'s line with the focus', lambda: next(
                a for a in descendants(named(r'^New description at ', program.app))
                if a.name == 'Description' and 'focused' in states(a)))
            self.assertIn('to say', line.description)
            subprocess.run(['xdotool', 'type', '--delay', '20', 'a door'], check=True)
            key('Return')
            wait_for('the new cue in the list', lambda: named(r'^0:0\d\.\d to .*, a door', pane))

            subprocess.run(['wmctrl', '-i', '-c', program.main_window()])
            question = wait_for('the unsaved-changes question', lambda: named(r'.*has changes that are not saved', program.app))
            self.assertTrue(question)
            buttons = {a.name.replace('&', ''): a for a in descendants(program.app) if a.getRoleName() == 'push button'}
            # The desktop's own words for the three answers.
            discard = buttons.get('Discard') or buttons.get('Close without Saving')
            self.assertIn('Save', buttons)
            self.assertIn('Cancel', buttons)
            self.assertTrue(discard, 'no Discard among %s' % list(buttons))
            press(discard)
            self.assertEqual(program.process.wait(30), 0)
        finally:
            if program.process.poll() is None:
                program.process.kill()
            program.folder.cleanup()


def windows(app):
    """The application's top-level windows; one closing as they are listed is left out."""
    return [window for window in app if window is not None]


def descendants(accessible):
    found = []
    for child in accessible:
        if child is not None:
            found.append(child)
            found += descendants(child)
    return found


if __name__ == '__main__':
    # pyatspi's own calls into libatspi are deprecated there.
    warnings.filterwarnings('ignore', category=DeprecationWarning)
    EXECUTABLE, FIXTURES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
