function column = rc_packed_column(width, height, cmap_entries, inline_rgb, indices)
  % rc_packed_column(width, height, cmap_entries, inline_rgb, indices): one
  % frame column of a packed movie matrix. cmap_entries colours come from
  % the colormap argument; inline_rgb (k x 3, values 0..1) are stored in
  % the column itself; indices (height x width, 0-based) name colour-table
  % entries. The pieces live in the 64-bit patterns of the doubles.
  [~, ~, endian] = computer();
  little = endian == 'L';
  pixels = numel(indices);
  column = zeros(388 + ceil(pixels / 8), 1);
  column(1) = width;
  column(2) = height;
  column(4) = from_words(typecast(int32(cmap_entries), 'uint32'), ...
                         typecast(int32(rows(inline_rgb)), 'uint32'), little);

  floats = reshape(inline_rgb', 1, []);
  floats(end + 1:2 * ceil(numel(floats) / 2)) = 0;
  for e = 1:numel(floats) / 2
    column(4 + e) = from_words(typecast(single(floats(2 * e - 1)), 'uint32'), ...
                               typecast(single(floats(2 * e)), 'uint32'), little);
  end

  bytes = reshape(indices', 1, []);        % row by row
  bytes(end + 1:8 * ceil(pixels / 8)) = 0;
  bytes = reshape(uint8(bytes), 8, []);    % one element per column, most significant first
  if little
    bytes = flipud(bytes);
  end
  column(389:end) = typecast(bytes(:), 'double');
end

function value = from_words(high, low, little)
  % The double whose pattern holds the uint32 words high in bits 63..32
  % and low in bits 31..0.
  words = [low, high];
  if ~little
    words = fliplr(words);
  end
  value = typecast(words, 'double');
end
