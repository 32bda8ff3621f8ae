function quoted = rc_quote(text)
  % rc_quote(text): text as one word for the POSIX shell.
  quoted = ['''' strrep(text, '''', '''\''''') ''''];
end
