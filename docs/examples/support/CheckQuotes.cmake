# Fails unless the page ZEB_PAGE holds each example ZEB_EXAMPLES_DIR/NAME.cpp
# of ZEB_EXAMPLES whole, inside a fenced block, so that what the page shows
# is what the tests run.
file(READ ${ZEB_PAGE} page)
foreach(name IN LISTS ZEB_EXAMPLES)
  file(READ ${ZEB_EXAMPLES_DIR}/${name}.cpp source)
  string(FIND "${page}" "```cpp\n${source}```" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${ZEB_PAGE} does not quote docs/examples/${name}.cpp whole; "
      "run docs/examples/support/quote-examples.py")
  endif()
endforeach()
