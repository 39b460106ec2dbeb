"""The layout rules on small trees written for each case (run by ctest as layoutCheck_rules)."""

import contextlib
import io
import os
import tempfile
import unittest

import layout_check as lc


class Tree:
    """A throw-away source tree: files written under a temporary folder, which is the current
    folder while the rules run (they read the tree relative to it, as from the repository top)."""

    def __init__(self, files):
        self.files = files

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.old = os.getcwd()
        for path, text in self.files.items():
            full = os.path.join(self.tmp.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        os.chdir(self.tmp.name)
        return sorted(self.files)

    def __exit__(self, *exc):
        os.chdir(self.old)
        self.tmp.cleanup()


def run(check, files):
    with Tree(files) as paths, contextlib.redirect_stdout(io.StringIO()) as out:
        return check(paths, None), out.getvalue()


# Two libraries, a test double and a library still to convert; each case adds one including file.
LIBS = {
    "libs/alpha/CMakeLists.txt": "",
    "libs/alpha/alpha.h": "",
    "libs/alpha/alpha.cpp": '#include "alpha.h"\n',
    "libs/alpha/include/alpha/alphaApi.h": "",
    "libs/alpha/internal/alphaImpl.h": "",
    "libs/beta/CMakeLists.txt": "",
    "libs/beta/beta.h": "",
    "libs/beta/tests/CMakeLists.txt": "",
    "tools/fakeServer/CMakeLists.txt": "",
    "tools/fakeServer/fakeServer.h": "",
    "libs/old/CMakeLists.txt": "",
    "libs/old/oldApi.h": "",
}
ALLOWED = """
tools/fakeServer: test doubles
libs/old: to convert
"""


class BareIncludes(unittest.TestCase):
    def setUp(self):
        self.saved = lc.BARE_ALLOWED_TEXT
        lc.BARE_ALLOWED_TEXT = ALLOWED

    def tearDown(self):
        lc.BARE_ALLOWED_TEXT = self.saved

    def test_cases(self):
        # (including file, its include line, refused)
        cases = [
            ("libs/beta/beta.cpp", "#include <alpha.h>", True),
            ("libs/beta/beta.cpp", '#include "alpha.h"', True),
            ("libs/beta/beta.h", "#include <alpha.h>", True),
            ("libs/beta/beta.cpp", "#include <alphaApi.h>", True),
            ("libs/beta/beta.cpp", "#include <alpha/alphaApi.h>", False),
            ("libs/alpha/alpha2.cpp", "#include <alpha.h>", False),
            ("libs/alpha/layer/alpha3.cpp", "#include <alphaApi.h>", False),
            ("libs/beta/beta.cpp", "#include <vector>", False),
            ("libs/beta/beta.cpp", "#include <stdio.h>", False),
            ("libs/beta/beta.cpp", "#include <fakeServer.h>", True),
            ("libs/beta/tests/test_beta.cpp", "#include <fakeServer.h>", False),
            ("libs/beta/bench/betaBench.cpp", "#include <fakeServer.h>", False),
            ("tools/otherTool/otherTool.cpp", "#include <fakeServer.h>", False),
            ("libs/beta/beta.cpp", "#include <oldApi.h>", False),
            ("libs/beta/tests/test_beta.cpp", "#include <alpha.h>", True),
        ]
        for path, line, refused in cases:
            with self.subTest(path=path, line=line):
                files = dict(LIBS)
                files[path] = line + "\n"
                problems, _ = run(lc.check_bare, files)
                self.assertEqual(bool(problems), refused, problems)
                if refused:
                    self.assertIn(path, problems[0])

    def test_a_header_beside_the_file_wins_over_another_librarys_of_that_name(self):
        files = dict(LIBS)
        files["libs/beta/alpha.h"] = ""
        files["libs/beta/beta.cpp"] = '#include "alpha.h"\n'
        self.assertEqual(run(lc.check_bare, files)[0], [])

    def test_an_entry_nothing_needs_is_noted(self):
        problems, out = run(lc.check_bare, dict(LIBS))
        self.assertEqual(problems, [])
        self.assertIn("libs/old", out)
        self.assertIn("take it off", out)

    def test_an_unknown_kind_is_an_error(self):
        lc.BARE_ALLOWED_TEXT = "libs/old: forever\n"
        with self.assertRaises(ValueError):
            run(lc.check_bare, dict(LIBS))


class Layers(unittest.TestCase):
    def setUp(self):
        self.saved = lc.LAYERED
        lc.LAYERED = {"libs/gui": ("scene", "input")}

    def tearDown(self):
        lc.LAYERED = self.saved

    def test_cases(self):
        # (file of the layered library, refused)
        cases = [
            ("libs/gui/scene/scene.cpp", False),
            ("libs/gui/input/keys.cpp", False),
            ("libs/gui/internal/sceneImpl.h", False),
            ("libs/gui/include/gui/guiScene.h", False),
            ("libs/gui/tests/test_scene.cpp", False),
            ("libs/gui/bench/sceneBench.cpp", False),
            ("libs/gui/fuzz/fuzz_scene.cpp", False),
            ("libs/gui/testSupport/fakeRenderer.cpp", False),
            ("libs/gui/testSupport/fakeRenderer.h", False),
            ("libs/gui/CMakeLists.txt", False),
            ("libs/gui/scene.cpp", True),
            ("libs/gui/guiScene.h", True),
            ("libs/gui/scene/sceneImpl.h", True),
            ("libs/gui/misc/helpers.cpp", True),
            ("libs/gui/scene/deeper/scene.cpp", True),
            ("libs/guiExtra/top.cpp", False),
        ]
        for path, refused in cases:
            with self.subTest(path=path):
                problems, _ = run(lc.check_layers, {"libs/gui/CMakeLists.txt": "", path: ""})
                self.assertEqual(bool(problems), refused, problems)


class InternalHeadersOfALayeredLibrary(unittest.TestCase):
    FILES = {
        "libs/gui/CMakeLists.txt": "",
        "libs/gui/internal/sceneImpl.h": "",
        "libs/gui/include/gui/guiScene.h": "",
        "libs/other/CMakeLists.txt": "",
    }

    def test_cases(self):
        # (including file, its include line, refused)
        cases = [
            ("libs/gui/scene/scene.cpp", '#include "internal/sceneImpl.h"', False),
            ("libs/gui/tests/test_scene.cpp", '#include "internal/sceneImpl.h"', False),
            ("libs/other/other.cpp", '#include "internal/sceneImpl.h"', True),
            ("libs/other/other.cpp", "#include <gui/internal/sceneImpl.h>", True),
            ("libs/gui/include/gui/guiInput.h", '#include "internal/sceneImpl.h"', True),
            ("libs/gui/scene/scene.cpp", '#include "../internal/sceneImpl.h"', True),
        ]
        for path, line, refused in cases:
            with self.subTest(path=path, line=line):
                files = dict(self.FILES)
                files[path] = line + "\n"
                problems, _ = run(lc.check_includes, files)
                self.assertEqual(bool(problems), refused, problems)

    def test_an_internal_header_is_one_unit_with_its_source_in_a_layer_folder(self):
        # scene.cpp and input.cpp each include the other's internal header: a circle only when
        # each header goes with the source of its name in its layer folder
        files = {
            "libs/gui/CMakeLists.txt": "",
            "libs/gui/internal/scene.h": "",
            "libs/gui/internal/input.h": "",
            "libs/gui/scene/scene.cpp": '#include "internal/scene.h"\n#include "internal/input.h"\n',
            "libs/gui/input/input.cpp": '#include "internal/input.h"\n#include "internal/scene.h"\n',
        }
        problems, _ = run(lc.check_circles, files)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("input", problems[0])
        self.assertIn("scene", problems[0])
        files["libs/gui/input/input.cpp"] = '#include "internal/input.h"\n'
        self.assertEqual(run(lc.check_circles, files)[0], [])


class ObjectLists(unittest.TestCase):
    def test_cases(self):
        # (file, its line, refused)
        cases = [
            ("libs/gui/behaviours/bhvButton.cpp", 'o->ownProps.setStr(PROP_TEXT, "x");', True),
            ("libs/gui/behaviours/bhvButton.cpp", "o->finalProps.clear();", True),
            ("libs/gui/behaviours/bhvButton.cpp", "o->ownProps.bhvIds = ids;", True),
            ("libs/gui/behaviours/bhvButton.cpp", 'o->ownProps().setStr(PROP_TEXT, "x");', True),
            ("libs/gui/behaviours/bhvButton.cpp", "o->finalProps().bhvIds.clear();", True),
            ("libs/gui/behaviours/bhvButton.cpp", "int n = o->ownProps().bhvIds.size();", False),
            ("libs/gui/behaviours/bhvButton.cpp", "o->dynProps.stateFlags |= OS_HIDE;", True),
            ("libs/gui/behaviours/bhvButton.cpp", "o->dynProps.cssState = 0;", True),
            ("libs/gui/behaviours/bhvButton.cpp", "o->ownProps.bhvIds.clear();", True),
            ("libs/gui/behaviours/bhvButton.cpp", "const_cast<StProps &>(o->finalProps).clear();", True),
            ("libs/gui/behaviours/bhvButton.cpp", "ObjectLists::ownOf(o).clear();", True),
            ("libs/gui/behaviours/bhvButton.cpp", "o->ownProps_.clear();", True),
            ("libs/gui/behaviours/bhvButton.cpp", 'o->setProp(PROP_TEXT, "x");', False),
            ("libs/gui/behaviours/bhvButton.cpp", "int n = o->ownProps.bhvIds.size();", False),
            ("libs/gui/behaviours/bhvButton.cpp", "if (o->dynProps.stateFlags == OS_HIDE) {}", False),
            ("libs/gui/behaviours/bhvButton.cpp", "const char *t = o->finalProps.getStr(PROP_TEXT);", False),
            ("libs/gui/scene/guiObjectApply.cpp", "o->finalProps_.clear();", False),
            ("libs/gui/scene/guiObjectTable.cpp", "ObjectLists::ownOf(o).clear();", False),
            ("libs/gui/scene/guiSceneLoad.cpp", 'o->ownProps.setStr(PROP_TEXT, "x");', False),
            ("libs/gui/layout/guiLayoutTable.cpp", "o->dynProps.stateFlags |= OS_TABLE;", False),
            # a benchmark or a test named like a scene file is still outside the scene
            ("libs/gui/bench/guiSceneBench.cpp", 'o->ownProps.setStr(PROP_TEXT, "x");', True),
            ("libs/gui/tests/guiLayoutCases.cpp", "o->dynProps.stateFlags = 0;", True),
            # the child and layout lists: every way to change them, through "->" or "."
            ("libs/gui/behaviours/bhvList.cpp", "list->children.push_back(k);", True),
            ("libs/gui/behaviours/bhvList.cpp", "o.children.erase(i);", True),
            ("libs/gui/behaviours/bhvList.cpp", "s->root->children.insert(0, &w, 1);", True),
            ("libs/gui/behaviours/bhvList.cpp", "o->children.pop_back();", True),
            ("libs/gui/behaviours/bhvList.cpp", "o->children.clear();", True),
            ("libs/gui/behaviours/bhvList.cpp", "o->children . reserve(8);", True),
            ("libs/gui/behaviours/bhvList.cpp", "lb->children = obj->children;", True),
            ("libs/gui/behaviours/bhvList.cpp", "o->children[i] = other;", True),
            ("libs/gui/behaviours/bhvList.cpp", "sections.swap(obj->children);", True),
            ("libs/gui/behaviours/bhvList.cpp", "std::swap(a, o->children);", True),
            ("libs/gui/behaviours/bhvList.cpp", "Tab<Object *> &rows = obj->children;", True),
            ("libs/gui/behaviours/bhvList.cpp", "Tab<vxgui::Object *> &l = big ? a->children : b->children;", True),
            ("libs/gui/behaviours/bhvList.cpp", "p->layoutList.push_back(c);", True),
            ("libs/gui/behaviours/bhvList.cpp", "p->layoutList2.clear();", True),
            ("libs/gui/behaviours/bhvList.cpp", "p->layoutList = rows;", True),
            ("launcher/src/gui/newsMarkup.cpp", "tmp->children.clear();", True),
            ("libs/gui/tests/test_queues.cpp", "parent->children.erase(parent->children.indexOf(x));", True),
            # reads, the setters, and another struct's member of the same name
            ("libs/gui/behaviours/bhvList.cpp", "const Tab<Object *> &rows = obj->children;", False),
            ("libs/gui/behaviours/bhvList.cpp", "Object *c = o->children[i];", False),
            ("libs/gui/behaviours/bhvList.cpp", "if (o->children[i] == x) {}", False),
            ("libs/gui/behaviours/bhvList.cpp", "if (o->children.size() >= 2) {}", False),
            ("libs/gui/behaviours/bhvList.cpp", "int64_t at = o->children.indexOf(c);", False),
            ("libs/gui/behaviours/bhvList.cpp", "o->children[i]->parent = o;", False),
            ("libs/gui/behaviours/bhvList.cpp", "list->appendChild(k); o->takeChildAt(0); lb->setChildren(o->children);", False),
            ("libs/gui/behaviours/bhvMenu.cpp", "node.children = nullptr;", False),
            ("libs/gui/behaviours/bhvMenu.cpp", "node.children = new Node[n];", False),
            ("libs/gui/tests/test_layout.cpp", "EXPECT_TRUE(p->layoutList2.empty());", False),
            ("libs/gui/scene/guiSceneTree.cpp", "parent->children.insert(index, child);", False),
            ("libs/gui/layout/guiLayoutFlow.cpp", "p->layoutList.clear();", False),
            ("libs/gui/scene/guiObjectSetters.cpp", "children.swap(copy);", False),
        ]
        for path, line, refused in cases:
            with self.subTest(path=path, line=line):
                problems, _ = run(lc.check_object_lists, {path: "void f() { " + line + " }\n"})
                self.assertEqual(bool(problems), refused, problems)


if __name__ == "__main__":
    unittest.main()
