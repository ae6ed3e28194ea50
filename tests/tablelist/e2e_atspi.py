#!/usr/bin/python3
"""The real window as a screen reader and a keyboard user meet it, through AT-SPI (pyatspi) and xdotool.

  e2e_atspi.py access STATS_URL   the accessible tree, a search driven through AT-SPI actions alone, and a
                                  walk by real key events: the Tab cycle, Ctrl+F, Ctrl+C and Return on cells,
                                  the fresh result from its top, the box "错误" closed with Escape
  e2e_atspi.py typed KEYWORD      waits for the table to fill after a search typed by the caller, and checks
                                  that the keyword box holds KEYWORD and every row matches it
  e2e_atspi.py rows KEYWORD       the same, then prints the rows, "PLATFORM<tab>SHOP<tab>GOODS" a line
  e2e_atspi.py centre BUTTON      prints the screen position "X Y" of the middle of the push button BUTTON,
                                  for a real click there

Run inside a D-Bus session whose accessibility bus started after the program; exits non-zero with the reason.
"""
import json
import subprocess
import sys
import time
import urllib.request

import pyatspi

TITLE = "觅货通v1.1.0"


class Failure(Exception):
    pass


def wait(what, condition, seconds=10.0):
    """The condition's first true value within the time, else a failure naming what was awaited."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


def fresh(obj):
    obj.clear_cache()
    return obj


def name(obj):
    return fresh(obj).name


def has_state(obj, state):
    return fresh(obj).getState().contains(state)


def application():
    def found():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.childCount > 0 and app.getChildAtIndex(0).name == TITLE:
                return app
        return None

    return wait("the program on the accessibility bus", found, 30)


def descendants(root, role=None, **fields):
    """Objects under root that match; a table's cells are not walked (the Table interface reaches them)."""
    found = []
    for i in range(root.childCount):
        o = root.getChildAtIndex(i)
        if o is None:
            continue
        if (role is None or o.getRoleName() == role) and all(getattr(o, k) == v for k, v in fields.items()):
            found.append(o)
        if o.getRoleName() != "table":
            found += descendants(o, role, **fields)
    return found


def one(root, role=None, **fields):
    found = descendants(root, role, **fields)
    if len(found) != 1:
        raise Failure("expected one %s %s, found %d" % (role, fields, len(found)))
    return found[0]


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def focus_window(title):
    wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], check=True,
                         capture_output=True, text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)


def searches(stats_url):
    with urllib.request.urlopen(stats_url, timeout=2) as answer:
        return json.load(answer).get("requests", {}).get("/union/search", 0)


def cell(table, row, column):
    return fresh(table.queryTable().getAccessibleAt(row, column))


def rows_of(table):
    return fresh(table).queryTable().nRows


def check(condition, message):
    if not condition:
        raise Failure(message)


class Window:
    def __init__(self):
        self.app = application()
        top = self.app.getChildAtIndex(0)
        self.keyword = one(top, "text", name="商品关键词")
        self.search = one(top, "push button", name="搜索")
        self.table = one(top, "table", name="搜索结果")
        self.progress = one(top, "progress bar", name="搜索进度")
        self.picture = one(top, "label", name="商品图片")
        self.copy_label = one(top, "label", name="暂未复制任何内容！")
        self.copied_label = one(top, "label", description="最近复制的内容")
        self.count_label = one(top, "label", description="本次搜索找到的商品数")
        self.top = top

    def focused(self):
        """The controls that say they have the focus. A table never does (Qt marks its current cell instead)."""
        return [o.name for o in descendants(self.top) if has_state(o, pyatspi.STATE_FOCUSED)]

    def current(self, row, column):
        return has_state(cell(self.table, row, column), pyatspi.STATE_FOCUSED)

    def in_table(self, what):
        """The keys reach the table: Down and Up move its current cell, from the first row and back."""
        wait(what + ": no control focused (%s)" % self.focused(), lambda: self.focused() == [], 5)
        key("Down")
        wait(what + ": Down moving the current cell", lambda: self.current(1, 0), 5)
        key("Up")
        wait(what + ": Up moving it back", lambda: self.current(0, 0), 5)

    def idle(self):
        return has_state(self.search, pyatspi.STATE_SENSITIVE)

    def wait_for_fill(self, what):
        wait(what + ": the search ending", lambda: fresh(self.progress).queryValue().currentValue == 100
             and self.idle(), 60)
        count = int(name(self.count_label).split()[1])
        wait(what + ": the table holding the count label's rows", lambda: rows_of(self.table) == count)
        return count

    def check_rows_match(self, keyword, count):
        for r in range(count):
            shop, goods = cell(self.table, r, 1).name, cell(self.table, r, 2).name
            check(keyword in shop or keyword in goods, "row %d (%s, %s) does not hold %s" % (r, shop, goods, keyword))


def check_tree(w):
    """Names, roles and descriptions a screen reader finds at start."""
    expected = [
        ("text", "商品关键词", True), ("push button", "搜索", True), ("push button", "继续搜索", True),
        ("push button", "二维码生成", True), ("push button", "使用说明", True), ("progress bar", "搜索进度", False),
        ("label", "暂未复制任何内容！", False), ("label", "本次一共为您查找到  1  个商品", True),
        ("label", "商品图片", False), ("table", "搜索结果", True), ("push button", "最小化", True),
        ("push button", "最大化", True), ("push button", "关闭", True),
    ]
    for role, label, described in expected:
        o = one(w.top, role, name=label)
        check(bool(o.description) == described, "%s %s: description %r" % (role, label, o.description))
    check("Press" in [o.queryAction().getName(i) for o in [w.search] for i in range(o.queryAction().nActions)],
          "the search button offers no Press action")
    table = w.table.queryTable()
    headers = [table.getColumnHeader(c).name for c in range(6)]
    check(headers == ["平台", "店铺名称", "商品", "原价", "实际价格", "销售数量"], "column headers %s" % headers)


def search_through_atspi(w, stats_url):
    """Keyword set, "搜索" pressed and rows read through AT-SPI alone."""
    before = searches(stats_url)
    check(w.keyword.queryEditableText().setTextContents("手机"), "the keyword box refused its text")
    action = w.search.queryAction()
    check(action.doAction([action.getName(i) for i in range(action.nActions)].index("Press")), "Press failed")
    count = w.wait_for_fill("search through AT-SPI")
    check(searches(stats_url) - before == 5, "searches at the service: %d" % (searches(stats_url) - before))
    check(count > 25, "too few rows to scroll (%d)" % count)
    w.check_rows_match("手机", count)
    for c in range(6):
        check(cell(w.table, 0, c).name != "", "row 0, column %d is unnamed" % c)
    return count


def keyboard_walk(w, stats_url, count):
    focus_window(TITLE)
    key("ctrl+f")
    wait("Ctrl+F: the keyword box focused", lambda: w.focused() == ["商品关键词"])
    text = fresh(w.keyword).queryText()
    check(text.getNSelections() == 1 and text.getSelection(0) == (0, 2), "Ctrl+F: the keyword is not selected")

    check(w.current(0, 0), "after the search the first cell is not current")
    cycle = ["搜索", "继续搜索", "二维码生成", "使用说明", "最小化", "最大化", "关闭", None, "商品关键词"]
    for stop in cycle:
        key("Tab")
        if stop is None:
            w.in_table("Tab into the table")
        else:
            wait("Tab to %s (focused: %s)" % (stop, w.focused()), lambda: w.focused() == [stop], 5)
    key("shift+Tab")
    w.in_table("Shift+Tab back into the table")

    # Ctrl+C copies the current cell, as a double-click would.
    first = cell(w.table, 0, 0).name
    key("ctrl+c")
    wait("Ctrl+C: the copy labels", lambda: name(w.copy_label) == "已复制: " and name(w.copied_label) == first)
    key("Down", "Return")
    goods = cell(w.table, 1, 2).name
    wait("Return on row 2: its thumbnail", lambda: fresh(w.picture).description == goods, 15)

    # Far down the table, then a new search by Return in the keyword box: the result shows from its top.
    key("ctrl+End")
    wait("Ctrl+End: the first row scrolled away", lambda: not has_state(cell(w.table, 0, 0), pyatspi.STATE_SHOWING))
    before = searches(stats_url)
    key("ctrl+l", "Return")
    wait("Return in the keyword box: a search", lambda: searches(stats_url) - before == 5, 20)
    w.wait_for_fill("search by Return")
    wait("the new result from its top", lambda: has_state(cell(w.table, 0, 0), pyatspi.STATE_SHOWING))
    check(w.current(0, 0), "the new result's first cell is not current")
    check(not has_state(cell(w.table, count - 1, 0), pyatspi.STATE_SHOWING), "the last row shows: no scroll")

    # An empty keyword: the box "错误", closed with Escape, gives the focus back to the keyword box.
    key("ctrl+f", "BackSpace", "Return")
    box = wait("the box 错误", lambda: [o for o in w.app if o is not None and o.name == "错误"])
    check(len(box) == 1, "boxes: %d" % len(box))
    focus_window("错误")
    key("Escape")
    wait("the box closing", lambda: not [o for o in fresh(w.app) if o is not None and o.name == "错误"])
    wait("the focus back in the keyword box (focused: %s)" % w.focused(), lambda: w.focused() == ["商品关键词"])


def main(argv):
    try:
        w = Window()
        if argv[1] == "access":
            check_tree(w)
            count = search_through_atspi(w, argv[2])
            keyboard_walk(w, argv[2], count)
            print("e2e_atspi: tree, search through AT-SPI (%d rows) and keyboard walk checked" % count)
        elif argv[1] in ("typed", "rows"):
            count = w.wait_for_fill("typed search")
            check(fresh(w.keyword).queryText().getText(0, -1) == argv[2],
                  "the keyword box holds %r" % fresh(w.keyword).queryText().getText(0, -1))
            w.check_rows_match(argv[2], count)
            if argv[1] == "rows":
                for r in range(count):
                    print("\t".join(cell(w.table, r, c).name for c in range(3)))
            # With the rows on the standard output, the summary goes beside them.
            summary = sys.stderr if argv[1] == "rows" else sys.stdout
            print("e2e_atspi: %d rows for %s" % (count, argv[2]), file=summary)
        elif argv[1] == "centre":
            box = one(w.top, "push button", name=argv[2]).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print("%d %d" % (box.x + box.width // 2, box.y + box.height // 2))
        else:
            raise Failure("unknown command " + argv[1])
    except Failure as failure:
        print("e2e_atspi: " + str(failure), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
