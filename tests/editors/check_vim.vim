" Writes to $OUT each line of the buffer that holds a character of the Error group.
let s:bad = []
for s:l in range(1, line('$'))
  let s:t = getline(s:l)
  for s:c in range(1, len(s:t))
    if synIDattr(synID(s:l, s:c, 1), 'name') ==# 'vmuasmError'
      call add(s:bad, expand('%') . ':' . s:l . ':' . s:c . ': ' . s:t)
      break
    endif
  endfor
endfor
call writefile(s:bad, $OUT)
