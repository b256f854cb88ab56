"""tsbinfo --html in a real browser: Debian's chromium, headless, driven by
selenium through chromium-driver, one session for every page. Each page
loads with no console message of error level and no request beyond the page
itself, draws as many package bars, image rows, weights chunks and register
rows as tsbinfo --json gives for the same file, passes tidy, and shows a
hostile file's text literally without running anything. Screenshots at
desktop and phone width go into the build folder (TSB_HTML_SCREENSHOTS);
with TSB_HTML_DOC_SCREENSHOT set to a path the desktop one of the example is
also kept there (doc/tsbinfo-html.png is made so)."""

import json
import os
import shutil
import subprocess
import zlib
from pathlib import Path

import pytest

BIN = Path(os.environ.get("TSB_TEST_BIN", "build/bin")).resolve()
EXAMPLES = Path(os.environ.get("TSB_TEST_EXAMPLES", Path(__file__).parents[2] / "examples"))
SHOTS = Path(os.environ.get("TSB_HTML_SCREENSHOTS", "html-screenshots"))
# The reason every browser test gives when there is no browser to drive:
# ctest takes it as a skip (SKIP_REGULAR_EXPRESSION).
NO_BROWSER = "no browser to drive: chromium is absent"

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:  # python3-selenium is not installed
    webdriver = None

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
BROWSER_ABSENT = webdriver is None or CHROMIUM is None or CHROMEDRIVER is None


def run(program, *args, cwd=None, check=True):
    return subprocess.run([str(BIN / program), *map(str, args)], cwd=cwd, check=check,
                          capture_output=True)


def repeat(text, size):
    line = (text + "\n").encode()
    return (line * (size // len(line) + 1))[:size]


def vendrak_set(folder, images, packet_version, name="set"):
    """Builds a set of (target, size, address, version) stand-in images."""
    folder.mkdir(parents=True)
    shutil.copy(EXAMPLES / "network_info.txt", folder / "network_info.txt")
    params = ""
    for target, data, address, version in images:
        file_name = f"image_{target:02x}.bin"
        (folder / file_name).write_bytes(data)
        params += (f"[IMAGE_FILE]\ntarget_id: 0x{target:X}\nfile_name: {file_name}\n"
                   f"target_addr: 0x{address:08X}\nversion_str: {version}\n\n")
    (folder / "params.txt").write_text(params)
    run("Vendrak", "-r", "network_info.txt", "-v", packet_version, "-o", name, "params.txt",
        cwd=folder)
    return folder / f"{name}.tsb"


class Pages:
    """The files of the test and their pages, by name."""

    def __init__(self, root):
        self.root = root
        weights = repeat("network weights 0123456789", 1500000)
        example_images = [(4, repeat("main firmware image", 70000), 0x100000, "MAIN-1.0.3"),
                          (8, repeat("dsp firmware image", 20003), 0x20000000, "DSP-2.1"),
                          (16, weights, 0x80000000, "NET-2026.12")]
        self.files = {}
        self.files["example"] = vendrak_set(root / "example", example_images, "EXAMPLE-1",
                                            "network")
        # Six firmware images and weights that take all seven packages.
        largest = [(target, repeat(f"firmware of target {target}", size), 0x100000 * target,
                    f"FW-{target}")
                   for target, size in ((4, 131075), (8, 98306), (9, 65537), (10, 81921),
                                        (11, 49159), (12, 73733))]
        largest.append((16, repeat("weights of the largest set", 6600000), 0x80000000, "NET-L"))
        self.files["largest"] = vendrak_set(root / "largest", largest, "LARGEST-1")
        self.files["weights_only"] = vendrak_set(
            root / "weights_only", [(16, weights, 0x80000000, "NET-W")], "W-1")
        unpacked = root / "unpacked"
        run("tsbinfo", "--extract", unpacked, self.files["example"])
        self.files["ostrel"] = root / "ostrel.tsb"
        run("Ostrel", "-r", unpacked / "network_info.txt", "-o", self.files["ostrel"],
            unpacked / "packages.lvq")
        data = bytearray(self.files["example"].read_bytes())
        data[72] ^= 0x7F  # the first image's image_size leads nowhere
        self.files["damaged"] = root / "damaged.tsb"
        self.files["damaged"].write_bytes(data)
        changed = bytearray(weights)
        changed[1200000] ^= 0x5A
        self.files["changed"] = vendrak_set(
            root / "changed", example_images[:2] + [(16, bytes(changed), 0x80000000,
                                                      "NET-2026.12")], "EXAMPLE-2")
        self.files["hostile"] = self.hostile(root / "hostile")

        self.pages = {}
        for name in ("example", "largest", "weights_only", "ostrel", "damaged", "hostile"):
            self.pages[name] = self.page(name, "--html", self.files[name])
        self.pages["diff"] = self.page("diff", "--html", "--diff", self.files["example"],
                                       self.files["changed"])

    def hostile(self, folder):
        tsb = vendrak_set(folder, [(4, repeat("fw", 70000), 0x100000, "<script>alert(1)"),
                                   (16, repeat("w", 300000), 0x80000000, "javascript:x()")],
                          '"><img onerror=x')
        data = tsb.read_bytes()
        at = data.rindex(b"vsr820_regs")
        path = folder / '"><img src=x onerror=alert(1)>.tsb'
        path.write_bytes(data[:at] + b"javascript:" + data[at + 11:])
        return path

    def page(self, name, *args):
        path = self.root / f"{name}.html"
        done = run("tsbinfo", *args, "-o", path, check=False)
        assert done.returncode in (0, 1), done.stderr
        return path

    def json(self, name):
        done = run("tsbinfo", "--json", self.files[name], check=False)
        assert done.returncode in (0, 1), done.stderr
        return json.loads(done.stdout)


@pytest.fixture(scope="module")
def pages(tmp_path_factory):
    return Pages(tmp_path_factory.mktemp("html"))


@pytest.fixture(scope="module")
def browser():
    if BROWSER_ABSENT:
        pytest.skip(NO_BROWSER)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--hide-scrollbars", "--force-color-profile=srgb",
                     "--no-first-run", "--disable-extensions", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-default-apps"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER),
                              options=options)
    yield driver
    driver.quit()


def load(browser, path, width=1280, height=900):
    """Opens the page at a window size; returns the browser log and the URLs
    of every request the page made, its own file left out."""
    browser.set_window_size(width, height)
    browser.get_log("browser")
    browser.get_log("performance")
    url = path.resolve().as_uri()
    browser.get(url)
    log = browser.get_log("browser")
    requests = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            requests.append(message["params"]["request"]["url"])
    return log, [request for request in requests if request != url]


def count(browser, selector):
    return len(browser.find_elements(By.CSS_SELECTOR, selector))


def not_blank(png):
    """Whether a PNG shows more than a few colours: the rows' bytes, unfiltered
    or not, take many values only where something is drawn."""
    at = 8
    data = b""
    while at < len(png):
        length = int.from_bytes(png[at:at + 4], "big")
        kind = png[at + 4:at + 8]
        if kind == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    return len(set(zlib.decompress(data))) > 32


FILE_PAGES = ["example", "largest", "weights_only", "ostrel", "damaged"]


@pytest.mark.parametrize("name", FILE_PAGES)
def test_page_draws_what_json_gives(pages, browser, name):
    log, requests = load(browser, pages.pages[name])
    assert [entry for entry in log if entry["level"] in ("SEVERE", "WARNING")] == []
    assert requests == []
    assert browser.execute_script(
        "return performance.getEntriesByType('resource').length") == 0
    document = pages.json(name)
    images = [image for package in document["packages"] for image in package["images"]]
    assert count(browser, "svg.package-bar") == len(document["packages"])
    assert count(browser, "tr.image-row") == sum(
        1 for image in images if image["weights_chunk"] is None)
    chunks = sum(1 for image in images if image["weights_chunk"] is not None)
    assert count(browser, "svg.package-bar rect.chunk") == chunks
    assert count(browser, "tr.chunk-row") == chunks
    assert count(browser, "tr.register-row") == len(document["registers"])
    assert count(browser, "tr.member-row") == len((document["trailer"] or {}).get("members", []))
    problems = browser.find_elements(By.CSS_SELECTOR, "ul.problems li")
    assert len(problems) == len(document["problems"])
    verdict = browser.find_element(By.CSS_SELECTOR, ".verdict").text
    assert ("sound" in verdict) == document["sound"]
    if not document["sound"]:
        # The damage is marked on the map where it lies, and the shape it
        # lies in outlined.
        assert count(browser, "svg.package-bar g.damage") >= 1
        assert count(browser, "svg.package-bar rect.damaged") >= 1
    # The register groups open on demand: the page opens short.
    assert count(browser, "details[open]") == 0


def test_diff_page_marks_what_differs(pages, browser):
    log, requests = load(browser, pages.pages["diff"])
    assert [entry for entry in log if entry["level"] in ("SEVERE", "WARNING")] == []
    assert requests == []
    a, b = pages.json("example"), pages.json("changed")
    assert count(browser, "svg.package-bar") == len(a["packages"]) + len(b["packages"])
    chunks = sum(1 for document in (a, b) for package in document["packages"]
                 for image in package["images"] if image["weights_chunk"] is not None)
    assert count(browser, "svg.package-bar rect.chunk") == chunks
    assert count(browser, "svg.package-bar rect.chunk.differs") == chunks
    done = run("tsbinfo", "--diff", "--json", pages.files["example"], pages.files["changed"],
               check=False)
    assert done.returncode == 1
    differences = json.loads(done.stdout)["differences"]
    assert count(browser, "tr.difference-row") == len(differences)
    # The packet version lies in package 1, the changed weights byte in package 2.
    assert count(browser, "figure.package.differs") == 4
    assert "different" in browser.find_element(By.CSS_SELECTOR, ".verdict").text
    first = browser.find_element(By.CSS_SELECTOR, "p.first-difference").text
    assert first.startswith("First differing byte: offset ")


def test_hostile_file_shows_its_text_and_runs_nothing(pages, browser):
    log, requests = load(browser, pages.pages["hostile"])
    assert [entry for entry in log if entry["level"] in ("SEVERE", "WARNING")] == []
    assert requests == []
    with pytest.raises(NoAlertPresentException):
        browser.switch_to.alert.text
    assert count(browser, "img") == 0
    assert count(browser, "script") == 0
    assert count(browser, "a") == 0
    text = browser.find_element(By.TAG_NAME, "body").text
    for shown in ('"<script>alert(1)"', '"javascript:x()"', '"\\"><img onerror=x"',
                  '"javascript:"', '"><img src=x onerror=alert(1)>.tsb'):
        assert shown in text
    assert '"><img src=x onerror=alert(1)>.tsb' in browser.title


@pytest.mark.parametrize("width,height,label", [(1280, 900, "desktop"), (390, 844, "phone")])
def test_screenshots_are_not_blank(pages, browser, width, height, label):
    SHOTS.mkdir(parents=True, exist_ok=True)
    for name in ("example", "diff"):
        load(browser, pages.pages[name], width, height)
        png = browser.get_screenshot_as_png()
        (SHOTS / f"{name}-{label}.png").write_bytes(png)
        assert not_blank(png)
        # Nothing wider than the window but the maps, which scroll inside
        # their own box.
        assert browser.execute_script(
            "return document.documentElement.scrollWidth") <= width
    keep = os.environ.get("TSB_HTML_DOC_SCREENSHOT")
    if keep and label == "desktop":
        # The README's example as the README names it.
        page = pages.root / "network.html"
        run("tsbinfo", "--html", "-o", page, "network.tsb", cwd=pages.files["example"].parent)
        load(browser, page, 1100, 1250)
        Path(keep).write_bytes(browser.get_screenshot_as_png())


@pytest.mark.skipif(shutil.which("tidy") is None, reason="tidy is absent")
@pytest.mark.parametrize("name", FILE_PAGES + ["hostile", "diff"])
def test_tidy_finds_no_error(pages, name):
    done = subprocess.run(["tidy", "-errors", "-q", str(pages.pages[name])],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
