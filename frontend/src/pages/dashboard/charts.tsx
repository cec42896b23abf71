// The dashboard's charts: one labelled bar chart per breakdown.
import { Bar, BarChart, CartesianGrid, Cell, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';

export interface Slice {
  name: string;
  value: number;
  color: string;
}

export const colors = {
  good: 'var(--good)',
  warn: 'var(--warn)',
  bad: 'var(--destructive)',
  info: 'var(--info)',
  muted: 'var(--muted-fg)',
  primary: 'var(--primary)',
};

const tooltipStyle = { background: 'var(--card)', border: '1px solid var(--border)', borderRadius: 6, fontSize: 12 };

// Vertical bars, one per slice, with the count above each; horizontal bars
// (layout "vertical") for long category names.
export function BreakdownChart({ data, label, horizontal = false }: { data: Slice[]; label: string; horizontal?: boolean }) {
  const height = horizontal ? Math.max(120, data.length * 26 + 30) : 200;
  return (
    <figure className="chart" aria-label={label}>
      <ResponsiveContainer width="100%" height={height} minWidth={200}>
        <BarChart
          data={data}
          layout={horizontal ? 'vertical' : 'horizontal'}
          margin={{ top: 16, right: 24, bottom: 4, left: horizontal ? 8 : 0 }}
        >
          <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" vertical={horizontal} horizontal={!horizontal} />
          {horizontal ? (
            <>
              <XAxis type="number" allowDecimals={false} tick={{ fontSize: 11, fill: 'var(--muted-fg)' }} />
              <YAxis type="category" dataKey="name" width={130} tick={{ fontSize: 12, fill: 'var(--fg)' }} />
            </>
          ) : (
            <>
              <XAxis dataKey="name" tick={{ fontSize: 12, fill: 'var(--fg)' }} />
              <YAxis allowDecimals={false} width={40} tick={{ fontSize: 11, fill: 'var(--muted-fg)' }} />
            </>
          )}
          <Tooltip contentStyle={tooltipStyle} cursor={{ fill: 'var(--muted)' }} />
          <Bar
            dataKey="value"
            name="Pages"
            isAnimationActive={false}
            label={{ position: horizontal ? 'right' : 'top', fontSize: 11, fill: 'var(--fg)' }}
          >
            {data.map((s) => (
              <Cell key={s.name} fill={s.color} />
            ))}
          </Bar>
        </BarChart>
      </ResponsiveContainer>
      <figcaption className="sr-only">
        {label}: {data.map((s) => `${s.name} ${s.value}`).join(', ')}
      </figcaption>
    </figure>
  );
}
