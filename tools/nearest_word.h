#pragma once
// "Did you mean ...?": the candidate nearest to a word that was not known.

#include <string>
#include <vector>

// The candidate that differs from `word` only in case, else the one at the
// smallest edit distance when that is small for the word's length; empty
// when none is near.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);
