// test host library
