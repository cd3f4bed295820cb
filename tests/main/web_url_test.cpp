// Web addresses read as the web views read them. Most rows are places where
// a plain RFC 3986 reading (GLib's GUri) gives another answer.

#include <gtest/gtest.h>

#include "main/web_url.hpp"

namespace quilmera {
namespace {

TEST(WebUrl, ReadsAddressesAsBrowsersDo) {
    struct Case {
        const char* text;
        const char* href;  // nullptr: does not parse
    };
    const Case cases[] = {
        // Blanks and controls around, tabs and line breaks inside.
        {"  https://exemple.fr \n", "https://exemple.fr/"},
        {"https://exem\tple.fr\n/a\r", "https://exemple.fr/a"},
        // Scheme and host in lower case; "/" as the path of a bare host.
        {"HTTPS://Exemple.FR", "https://exemple.fr/"},
        {"https://ex%41mple.fr", "https://example.fr/"},  // host escapes decoded first
        // A space is no part of a host name; elsewhere it is encoded.
        {"https://mon site.fr/", nullptr},
        {"https://exemple.fr/mon chemin?q=a b#x y", "https://exemple.fr/mon%20chemin?q=a%20b#x%20y"},
        // Which characters get encoded, part by part; escapes stay as typed.
        {"https://exemple.fr/\"<>`{}|^", "https://exemple.fr/%22%3C%3E%60%7B%7D|^"},
        {"https://exemple.fr/?'\"<>`", "https://exemple.fr/?%27%22%3C%3E`"},
        {"https://exemple.fr/#\"<>`'", "https://exemple.fr/#%22%3C%3E%60'"},
        {"https://exemple.fr/%41%zz%", "https://exemple.fr/%41%zz%"},
        {"https://exemple.fr/été", "https://exemple.fr/%C3%A9t%C3%A9"},
        // International host names.
        {"https://café.fr", "https://xn--caf-dma.fr/"},
        {"https://FAß.de", "https://xn--fa-hia.de/"},
        {"https://☕.fr", "https://xn--53h.fr/"},
        {"https://café.fr.", "https://xn--caf-dma.fr./"},
        {"https://xn--a.fr", nullptr},  // not a valid encoded label
        {"https://ex%zzample.fr", nullptr},
        // Default ports go, other ports stay.
        {"https://exemple.fr:443/", "https://exemple.fr/"},
        {"http://exemple.fr:80", "http://exemple.fr/"},
        {"https://exemple.fr:0080", "https://exemple.fr:80/"},
        {"https://exemple.fr:", "https://exemple.fr/"},
        {"https://exemple.fr:99999", nullptr},
        {"https://exemple.fr:8a", nullptr},
        // Back slashes before the query, and any number of slashes after the scheme.
        {"https:\\\\exemple.fr\\a\\b?c\\d", "https://exemple.fr/a/b?c\\d"},
        {"https:exemple.fr", "https://exemple.fr/"},
        {"https:////exemple.fr", "https://exemple.fr/"},
        // "." and ".." segments, encoded or not.
        {"https://exemple.fr/a/./b/../c/%2e%2E/d", "https://exemple.fr/a/d"},
        {"https://exemple.fr/a/..", "https://exemple.fr/"},
        // Hosts written as numbers.
        {"http://0x7f.1", "http://127.0.0.1/"},
        {"http://192.168.1.010:8080", "http://192.168.1.8:8080/"},
        {"http://1.2.3.256", nullptr},
        {"http://[0:0::1]:8080", "http://[::1]:8080/"},
        {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/"},
        // The last "@" ends the user info; a user needs a host.
        {"https://moi:pa@ss@exemple.fr", "https://moi:pa%40ss@exemple.fr/"},
        {"https://@exemple.fr", "https://exemple.fr/"},
        {"https://moi@/", nullptr},
        {"https://", nullptr},
        {"https://:80", nullptr},
        // No scheme: nothing to read it by.
        {"exemple.fr", nullptr},
        {"-https://exemple.fr", nullptr},
        {"1https://exemple.fr", nullptr},
        // Other schemes.
        {"ftp://serveur/fichier", "ftp://serveur/fichier"},
        {"FILE:///etc/passwd", "file:///etc/passwd"},
        {"file://localhost/tmp", "file:///tmp"},
        {"mailto:Moi@Exemple.fr", "mailto:Moi@Exemple.fr"},
        {"tel:+33 1 23 45 67 89", "tel:+33 1 23 45 67 89"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"blob:https://exemple.fr/1", "blob:https://exemple.fr/1"},
        {"app-perso://Ouvrir/a/../b?x=1", "app-perso://Ouvrir/b?x=1"},
        {"app-perso://a b", nullptr},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.text);
        if (!c.href) {
            EXPECT_FALSE(url) << c.text << " -> " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->href(), c.href) << c.text;
        // What is written reads back the same.
        auto again = parse_url(url->href());
        ASSERT_TRUE(again) << c.text;
        EXPECT_EQ(again->href(), c.href) << c.text;
    }

    auto url = parse_url("https://Calendar.Google.com/calendar/r?x#y");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "calendar.google.com");
    EXPECT_EQ(url->path, "/calendar/r");
    EXPECT_EQ(url->query, "x");
    EXPECT_EQ(url->fragment, "y");
    EXPECT_FALSE(parse_url("mailto:x@y")->host);
}

}  // namespace
}  // namespace quilmera
