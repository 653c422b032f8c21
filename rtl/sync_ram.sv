// A block RAM: one synchronous read port (data one cycle after the address) and one write port.
// A read of the address being written in the same cycle returns the old value (read-first).
`default_nettype none

module sync_ram #(
    parameter int DEPTH = 1000,
    parameter int WIDTH = 32,
    localparam int ADDR_WIDTH = $clog2(DEPTH)
) (
    input  wire logic                  i_clk,
    input  wire logic [ADDR_WIDTH-1:0] i_read_addr,
    output logic      [WIDTH-1:0]      o_read_data,
    input  wire logic                  i_write_en,
    input  wire logic [ADDR_WIDTH-1:0] i_write_addr,
    input  wire logic [WIDTH-1:0]      i_write_data
);
    logic [WIDTH-1:0] mem [DEPTH];

    always_ff @(posedge i_clk) begin
        o_read_data <= mem[i_read_addr];
        if (i_write_en) begin
            mem[i_write_addr] <= i_write_data;
        end
    end
endmodule

`default_nettype wire
