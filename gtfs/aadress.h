// The feed's address, and the proxies the environment names for it, as they
// may be asked for and shown: no part of a user or a password in a message
// or a file, however odd the address, and no address handed on whose user
// part cannot be told from its host, where a resolver would be asked for a
// piece of a password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The url without any part of a user or a password: everything between the
// scheme and the last '@' left out. A password may hold a '/', a '?', a '#'
// or an '@' of its own, which a parser would read as the path's, the
// query's or the host's, and show; an '@' of a path or a query makes the
// shown address lose its start, which shows less, never a secret.
std::string naidatav(std::string_view url);

// Why url is not asked for, or nothing: an '@' anywhere but once between
// the user part and the host, which only a user or a password with an '@',
// a '/', a '?' or a '#' not written %XX makes.
std::optional<std::string> aadressiViga(std::string_view url);

// The proxy variables libcurl reads from the environment, in its order:
// http_proxy for http (never HTTP_PROXY), https_proxy or HTTPS_PROXY for
// https, all_proxy or ALL_PROXY for either.
inline constexpr const char* kPuhvrid[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

// Why the proxy p, the value of the variable nimi, is not one libcurl can
// be given, or nothing: an unknown scheme, a space or a control byte, a
// '#', a '?' or a path, more than one '@', no host, an unclosed '[' or a
// port that is no number from 1 to 65535. The value itself is never quoted.
std::optional<std::string> puhvriViga(std::string_view nimi, std::string_view p);

// The first proxy of the environment that is no proxy, as puhvriViga says.
std::optional<std::string> keskkonnaPuhvriViga();

// Whether the text s holds the user or the password of url or of a proxy
// of the environment: then libcurl's detail of a failure is not shown.
bool salajane(std::string_view s, std::string_view url);
