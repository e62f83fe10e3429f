#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>

// A small help book written by hand into a temporary folder: a contents page with nested lists,
// a topic in a sub-folder name with a blank, a missing topic, an external link, two pages that
// claim one context number, keywords that differ only in case, a picture, and a page outside
// the help folder.
class HandWrittenBook {
public:
    HandWrittenBook() {
        std::filesystem::create_directories(folder());
        write("index.html", R"(<html><head><title>Book contents</title>
<meta name="keywords" content="contents-only"></head><body>
<h1>Contents</h1>
<ul>
  <li><a href="start.html">Start (link text)</a>
    <ul><li><a href="sub%20page.html#part">Sub</a></li></ul></li>
  <li><a href="missing.html">Gone</a></li>
  <li><a href="http://example.com/">Web</a></li>
  <li><a HREF='other.html'>Other</a></li>
</ul>
<p>See also <a href="mailto:help@example.com">mail</a>.</p>
</body></html>)");
        write("start.html", R"(<!DOCTYPE html>
<html><head><title>  Starting
  the program </title>
<meta name="help-context" content=" 1 ">
<meta content="Zeta, alpha" name="Keywords">
<script>var hidden = "scriptword";</script>
<style>p { color: red } .styleword {}</style>
</head><body>
<h1 id="top">Starting</h1>
<!-- a comment with commentword -->
<p>The <b>sch</b>edule of the day.</p><p>one</p><p>two</p>
<p>Greek &amp; Latin: &#196;rger &lt;tag&gt; &#x2192; arrows</p>
<p><a name="details"></a><a href="other.html#end">other</a>
<a href="#top">top</a> <img src="pictures/logo.png" alt="logo">
<a href="../outside.html">outside</a> <a href="http://example.com/page">web</a></p>
</body></html>)");
        write("sub page.html", R"(<html><head><title>Sub &amp; page</title>
<meta name="help-context" content="2"><meta name="keywords" content=" beta ,  , gamma">
</head><body><h2 id="part">Part</h2><p>Shared words here.</p></body></html>)");
        write("other.html", R"(<html><head><title>Other page</title>
<meta name="help-context" content="2"><meta name="keywords" content="Alpha">
</head><body><p>Shared words too.</p><p id="end">The end.</p></body></html>)");
        write("pictures/logo.png", "not really a picture");
        write("../outside.html", "<html><title>Outside</title></html>");
    }

    std::filesystem::path folder() const { return std::filesystem::path(dir_.path()) / "help"; }
    std::filesystem::path page(const std::string& name) const { return folder() / name; }

    void write(const std::string& name, const std::string& text) const {
        std::filesystem::path path = folder() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    TempDir dir_;
};
